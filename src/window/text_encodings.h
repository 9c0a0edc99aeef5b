// SPDX-License-Identifier: MIT
// Texts cross between the core (byte strings) and the window (QString) only
// through the functions here, and this is the one place that says which
// encoding each of the core's strings is in.
//
// UTF-8 (fromUtf8Text, toUtf8Text):
//   - every text this program composes: captions, progress texts, the
//     messages of the launch step (routines/launch/launch_messages.h);
//   - the reason and the signer's name that the signature check gives
//     (launch::SignatureResult): both verifiers hand certificate names on
//     as UTF-8, whatever the system's code page;
//   - the sites compiled into the build, and texts from a server (but the
//     file name that the download address ends in is a file name, below).
//
// The system's bytes (fromSystemText, toSystemText): the locale's encoding,
// which Qt reads as UTF-8 here:
//   - file names and paths: the temporary folder, the name taken from the
//     download address, the save dialog's file, the folder Open Folder shows.
//     They go to the file system unchanged; a byte that cannot be decoded
//     shows as a stand-in, and is never written back from the shown text;
//   - the texts of failures (what()): they name paths and carry the
//     system's own error texts;
//   - the fields of the Proxy page, which the proxy gets in these bytes.
//
// A composed text that names a path is built in UTF-8: the path goes in
// through pathAsUtf8, decoded by its own rule, never as its raw bytes.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace tzl
{

inline QString fromUtf8Text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string toUtf8Text(const QString &text)
{
    return text.toStdString();
}

inline QString fromSystemText(std::string_view bytes)
{
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string toSystemText(const QString &text)
{
    return text.toLocal8Bit().toStdString();
}

// A path or file name in the system's bytes as UTF-8, to be part of a
// composed text; it reads as the window shows the path elsewhere.
inline std::string pathAsUtf8(std::string_view systemBytes)
{
    return toUtf8Text(fromSystemText(systemBytes));
}

} // namespace tzl
