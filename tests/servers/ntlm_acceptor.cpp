// SPDX-License-Identifier: MIT
// An NTLM helper for squid in tests: answers a negotiate message ("YR") with
// a well-formed challenge, target information included, as a domain
// controller's would look, and an authenticate message ("KK") with "AF
// DOMAIN\user" when the message is well formed: its signature, its type,
// every field inside it, an NTLMv2 response. Any password passes: the test
// proves the client's handshake, not an account.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

namespace
{

const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(const std::string &bytes)
{
    std::string out;
    std::uint32_t value = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        value = value << 8 | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += Alphabet[value >> bits & 63];
        }
    }
    if (bits > 0)
        out += Alphabet[value << (6 - bits) & 63];
    while (out.size() % 4 != 0)
        out += '=';
    return out;
}

std::string decode(const std::string &text)
{
    std::string out;
    std::uint32_t value = 0;
    int bits = 0;
    for (char c : text) {
        const char *at = std::char_traits<char>::find(Alphabet, 64, c);
        if (at == nullptr)
            break;
        value = value << 6 | static_cast<std::uint32_t>(at - Alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(value >> bits & 0xFF);
        }
    }
    return out;
}

void put16(std::string &out, unsigned value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}

void put32(std::string &out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::string utf16(const std::string &ascii)
{
    std::string out;
    for (char c : ascii)
        put16(out, static_cast<unsigned char>(c));
    return out;
}

unsigned get16(const std::string &in, std::size_t at)
{
    return static_cast<unsigned char>(in[at]) | static_cast<unsigned char>(in[at + 1]) << 8;
}

std::uint32_t get32(const std::string &in, std::size_t at)
{
    return get16(in, at) | static_cast<std::uint32_t>(get16(in, at + 2)) << 16;
}

std::string challenge()
{
    const std::string target = utf16("TEST");
    std::string info;
    const auto pair = [&](unsigned id, const std::string &value) {
        put16(info, id);
        put16(info, static_cast<unsigned>(value.size()));
        info += value;
    };
    pair(2, utf16("TEST"));               // NetBIOS domain name
    pair(1, utf16("PROXY"));              // NetBIOS computer name
    pair(4, utf16("test.example"));       // DNS domain name
    pair(3, utf16("proxy.test.example")); // DNS computer name
    // The time now, which the client holds against its own clock.
    std::string timestamp;
    const auto since1601 = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                                   .count() /
                               100 +
                           116444736000000000LL;
    put32(timestamp, static_cast<std::uint32_t>(since1601 & 0xFFFFFFFF));
    put32(timestamp, static_cast<std::uint32_t>(since1601 >> 32));
    pair(7, timestamp);
    pair(0, {});                              // the end
    const std::uint32_t flags = 0x00000001    // Unicode
                                | 0x00000004  // the target is asked for
                                | 0x00000200  // NTLM
                                | 0x00008000  // always sign
                                | 0x00010000  // the target is a domain
                                | 0x00080000  // extended session security
                                | 0x00800000  // target information
                                | 0x02000000  // version
                                | 0x20000000  // 128-bit
                                | 0x80000000; // 56-bit
    std::string out("NTLMSSP\0", 8);
    put32(out, 2);
    put16(out, static_cast<unsigned>(target.size()));
    put16(out, static_cast<unsigned>(target.size()));
    put32(out, 56);
    put32(out, flags);
    out += std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8); // the server's challenge
    out += std::string(8, '\0');
    put16(out, static_cast<unsigned>(info.size()));
    put16(out, static_cast<unsigned>(info.size()));
    put32(out, static_cast<std::uint32_t>(56 + target.size()));
    out += std::string("\x06\x01\xb1\x1d\x00\x00\x00\x0f", 8); // version
    return out + target + info;
}

// "DOMAIN\user" of a well-formed authenticate message; empty otherwise.
std::string signedOnUser(const std::string &message)
{
    if (message.size() < 64 || message.compare(0, 8, std::string("NTLMSSP\0", 8)) != 0 ||
        get32(message, 8) != 3)
        return {};
    std::string fields[5];
    for (int i = 0; i < 5; ++i) {
        const std::size_t at = 12 + 8 * static_cast<std::size_t>(i);
        const std::size_t length = get16(message, at);
        const std::size_t offset = get32(message, at + 4);
        if (offset > message.size() || length > message.size() - offset)
            return {};
        fields[i] = message.substr(offset, length);
    }
    // An NTLMv2 response: 16 bytes of proof, then the client's blob.
    if (fields[1].size() <= 24)
        return {};
    const auto ascii = [](const std::string &text) {
        std::string out;
        for (std::size_t i = 0; i + 1 < text.size(); i += 2)
            out += text[i];
        return out;
    };
    const std::string user = ascii(fields[3]);
    if (user.empty())
        return {};
    return ascii(fields[2]) + "\\" + user;
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("YR", 0) == 0) {
            std::cout << "TT " << encode(challenge()) << std::endl;
        } else if (line.rfind("KK ", 0) == 0) {
            const std::string user = signedOnUser(decode(line.substr(3)));
            if (user.empty())
                std::cout << "NA a malformed authenticate message" << std::endl;
            else
                std::cout << "AF " << user << std::endl;
        } else {
            std::cout << "BH unknown request" << std::endl;
        }
    }
    return 0;
}
