// SPDX-License-Identifier: MIT
// Texts cross between the core (byte strings in the system's encoding) and
// the window (QString) only through these two functions.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace tzl
{

inline QString fromSystemText(std::string_view bytes)
{
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string toSystemText(const QString &text)
{
    return text.toLocal8Bit().toStdString();
}

} // namespace tzl
