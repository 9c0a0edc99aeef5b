// SPDX-License-Identifier: MIT
// Not built: the include rules of the routines must refuse each of the
// marked lines below, and accept the others.
#include "routines/http/transport.h"

#include <cstdint>
#include <llhttp.h>
#include <openssl/evp.h>

#include "platform/net/tcp_socket.h" // refused: platform header
#include "window/download_window.h"  // refused: window header
#include <QString>                   // refused: Qt
#include <sys/socket.h>              // refused: OS header
#include <windows.h>                 // refused: OS header
