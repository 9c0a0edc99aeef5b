// SPDX-License-Identifier: MIT
#include "servers/tls_front.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tzl::test
{

namespace
{

SSL_CTX *serverContext(const TlsFrontOptions &options)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr)
        throw std::runtime_error("TLS front: SSL_CTX_new failed");
    BIO *certIn = BIO_new_mem_buf(options.credentials.certificatePem.data(),
                                  static_cast<int>(options.credentials.certificatePem.size()));
    BIO *keyIn = BIO_new_mem_buf(options.credentials.keyPem.data(),
                                 static_cast<int>(options.credentials.keyPem.size()));
    X509 *cert = PEM_read_bio_X509(certIn, nullptr, nullptr, nullptr);
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyIn, nullptr, nullptr, nullptr);
    // The certificate goes in before the key, because SSL_CTX_use_PrivateKey checks the key
    // against a certificate already set; a mismatched pair therefore fails here instead of in a
    // later handshake.
    const bool ok = cert != nullptr && key != nullptr && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                    SSL_CTX_use_PrivateKey(ctx, key) == 1;
    // The context holds its own references by now, and these free functions accept null, so one
    // cleanup serves success and failure alike.
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certIn);
    BIO_free(keyIn);
    if (!ok) {
        SSL_CTX_free(ctx);
        throw std::runtime_error("TLS front: the certificate or key does not load");
    }
    if (options.maxVersion != 0) {
        // OpenSSL 3 speaks nothing older than TLS 1.2 at its default
        // security level.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
        // A maxVersion of 0x0302 gives the range TLS 1.0 to 1.1. The minimum is set too, since a
        // configured minimum above the maximum would leave no version to offer.
        SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx, options.maxVersion);
    }
    return ctx;
}

int connectLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool sendAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        // send may take only part of the data, so the loop moves on by n; MSG_NOSIGNAL turns a
        // closed peer into an error return rather than SIGPIPE.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool sslWriteAll(SSL *ssl, const char *data, std::size_t size)
{
    while (size > 0) {
        const int n = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 65536)));
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

TlsFront::TlsFront(std::uint16_t backendPort, TlsFrontOptions options)
    : backendPort_(backendPort), options_(std::move(options))
{
    ctx_ = serverContext(options_);
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // addr carries port 0, so bind lets the kernel pick a free port, and getsockname writes the
    // chosen one back into addr, from where port_ is read.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        SSL_CTX_free(static_cast<SSL_CTX *>(ctx_));
        throw std::runtime_error(std::string("TLS front: cannot listen on 127.0.0.1: ") +
                                 std::strerror(errno));
    }
    port_ = ntohs(addr.sin_port);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("TLS front: pipe failed");
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    // Started last: the thread reads listenFd_, wakeRead_ and ctx_, which must be set by then.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

TlsFront::~TlsFront()
{
    // Set before the byte is written, so that a relay woken by the pipe finds the flag and skips
    // the wait at its end.
    stopping_ = true;
    const char byte = 1;
    // Nobody reads this byte, so the pipe stays readable and a single write wakes the acceptor and
    // the relays that poll it, whenever they get there.
    [[maybe_unused]] const auto written = ::write(wakeWrite_, &byte, 1);
    // After this join relays_ can no longer grow, so the loop below can walk it without the lock.
    acceptor_.join();
    {
        // The pipe does not reach a relay blocked in SSL_accept, SSL_read or a send; shutting its
        // sockets down does. The lock is released before the joins, because relays need it in
        // forget to finish.
        std::lock_guard lock(mutex_);
        for (int fd : openFds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto &t : relays_)
        t.join();
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
    SSL_CTX_free(static_cast<SSL_CTX *>(ctx_));
}

std::string TlsFront::url(const std::string &path) const
{
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

int TlsFront::handshakes() const
{
    return handshakes_;
}

std::vector<std::string> TlsFront::serverNames() const
{
    std::lock_guard lock(mutex_);
    return serverNames_;
}

void TlsFront::acceptLoop()
{
    for (;;) {
        pollfd p[2] = {{wakeRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[0].revents != 0)
            return;
        if ((p[1].revents & POLLIN) == 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(mutex_);
        openFds_.push_back(fd);
        relays_.emplace_back([this, fd] { relay(fd); });
    }
}

void TlsFront::relay(int fd)
{
    // A write to a client that has gone must fail with EPIPE rather than
    // end the test: OpenSSL writes with write(), so this thread blocks the
    // signal (the client's own code is left as it is).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    int backend = -1;
    auto forget = [this](int which) {
        // Erasing and closing under one lock keeps the destructor from shutting down a number that
        // the system has already given to another socket.
        std::lock_guard lock(mutex_);
        std::erase(openFds_, which);
        ::close(which);
    };

    SSL *ssl = SSL_new(static_cast<SSL_CTX *>(ctx_));
    SSL_set_fd(ssl, fd);
    bool lingerOnClose = true;
    if (SSL_accept(ssl) == 1) {
        {
            // The name is stored before the count rises, so a test that has seen handshakes()
            // reach n finds at least n names.
            std::lock_guard lock(mutex_);
            const char *name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
            serverNames_.push_back(name ? name : "");
            ++handshakes_;
            backend = connectLoopback(backendPort_);
            if (backend >= 0)
                openFds_.push_back(backend);
        }
        char buffer[65536];
        while (backend >= 0 && !stopping_) {
            // Bytes that OpenSSL has already taken from the socket are invisible to poll; waiting
            // with them pending could hang although the client has sent its request.
            bool fromClient = SSL_has_pending(ssl) == 1;
            bool fromBackend = false;
            if (!fromClient) {
                pollfd p[3] = {{fd, POLLIN, 0}, {backend, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
                if (::poll(p, 3, -1) < 0 && errno != EINTR)
                    break;
                if (p[2].revents != 0)
                    break;
                fromClient = p[0].revents != 0;
                fromBackend = p[1].revents != 0;
            }
            if (fromClient) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0 || !sendAll(backend, buffer, static_cast<std::size_t>(n)))
                    break; // the client has ended TLS, or gone
            }
            if (fromBackend) {
                const ssize_t n = ::recv(backend, buffer, sizeof buffer, 0);
                if (n > 0) {
                    if (!sslWriteAll(ssl, buffer, static_cast<std::size_t>(n)))
                        break;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n == 0) {
                    if (options_.closeNotify)
                        SSL_shutdown(ssl);
                } else {
                    // The back end reset: so does the front.
                    linger l{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                    // The zero linger time makes the close in forget send a reset; the orderly
                    // ending below would send a FIN first, so it is skipped.
                    lingerOnClose = false;
                }
                break;
            }
        }
    }
    ERR_clear_error();
    // SSL_set_fd leaves the descriptor with the caller, so fd is still open for the steps below.
    SSL_free(ssl);
    if (backend >= 0)
        forget(backend);
    if (lingerOnClose && !stopping_) {
        // Closing with unread bytes from the client would reset the
        // connection and could destroy what was sent last: end the sending
        // side and wait a little for the client to close.
        ::shutdown(fd, SHUT_WR);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        char sink[4096];
        while (std::chrono::steady_clock::now() < deadline && !stopping_) {
            pollfd p[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0)
                continue;
            if (p[1].revents != 0 || ::recv(fd, sink, sizeof sink, 0) <= 0)
                break;
        }
    }
    forget(fd);
}

} // namespace tzl::test
