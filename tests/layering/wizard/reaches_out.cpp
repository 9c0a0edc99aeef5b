// SPDX-License-Identifier: MIT
// Not built: the include rules of the wizard must refuse each of the marked
// lines below, and accept the others.
#include "routines/http/transport.h"
#include "wizard/wizard_view.h"
#include <string>

#include "platform/net/tcp_socket.h" // refused: the platform, put under it by the composition
#include "window/download_window.h"  // refused: window header
#include <QString>                   // refused: Qt
#include <openssl/evp.h>             // refused: a library under the platform
#include <sys/socket.h>              // refused: OS header
#include <windows.h>                 // refused: OS header
