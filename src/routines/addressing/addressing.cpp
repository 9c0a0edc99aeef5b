// SPDX-License-Identifier: MIT
#include "routines/addressing/addressing.h"

#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace tzl
{

namespace
{

// Whether the byte at index i is the second byte of a double-byte character.
//
// Texts are handled byte for byte. On Linux they are UTF-8, where every byte
// of a multi-byte sequence is 0x80 or above, so no part of a character can be
// mistaken for "\" (0x5C), "/" or ":": there is nothing to exclude. In the
// ANSI code pages of Windows (932, 936, 949, 950) the second byte of a
// double-byte character can be 0x5C, which must not count as a separator;
// "/" and ":" lie below every second-byte range and need no such care.
#ifdef _WIN32
bool isSecondByte(std::string_view text, std::size_t i)
{
    for (std::size_t k = 0; k < i; ++k) {
        if (IsDBCSLeadByte(static_cast<BYTE>(text[k]))) {
            if (++k == i)
                return true;
        }
    }
    return false;
}
#else
bool isSecondByte(std::string_view, std::size_t)
{
    return false;
}
#endif

bool isSeparator(std::string_view text, std::size_t i, PathStyle style)
{
    const char c = text[i];
    if (style == PathStyle::Posix)
        return c == '/';
    return c == '\\' && !isSecondByte(text, i);
}

// Index of the last byte that ends the folder part: a separator, or under
// Windows rules also a drive colon; npos when there is none.
std::size_t lastFolderEnd(std::string_view path, PathStyle style)
{
    for (std::size_t i = path.size(); i-- > 0;) {
        if (isSeparator(path, i, style) || (style == PathStyle::Windows && path[i] == ':'))
            return i;
    }
    return std::string_view::npos;
}

char separatorOf(PathStyle style)
{
    return style == PathStyle::Windows ? '\\' : '/';
}

} // namespace

std::string fileNameFromUrl(std::string_view url)
{
    if (const auto slash = url.rfind('/'); slash != std::string_view::npos)
        url.remove_prefix(slash + 1);
    // Of the rest, what follows the last "\" or ":" (as a Windows path would
    // be read), whatever system this runs on.
    if (const auto end = lastFolderEnd(url, PathStyle::Windows); end != std::string_view::npos)
        url.remove_prefix(end + 1);
    return std::string(url);
}

bool isPlainFileName(std::string_view name, PathStyle style)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '/' || c == '\0' || c == '\r' || c == '\n')
            return false;
        if (style == PathStyle::Windows && (c == ':' || isSeparator(name, i, style)))
            return false;
    }
    return true;
}

std::string joinFolderAndName(std::string_view folder, std::string_view name, PathStyle style)
{
    std::string path(folder);
    if (!folder.empty() && !isSeparator(folder, folder.size() - 1, style))
        path += separatorOf(style);
    path += name;
    return path;
}

std::string folderOfPath(std::string_view path, PathStyle style)
{
    const auto end = lastFolderEnd(path, style);
    if (end == std::string_view::npos)
        return {};
    std::size_t length = end + 1;
    // Keep the separator of a root: at the start, after a drive colon, or
    // after another separator (a "\\server" prefix).
    if (end > 0 && isSeparator(path, end, style) && !isSeparator(path, end - 1, style) &&
        !(style == PathStyle::Windows && path[end - 1] == ':'))
        --length;
    return std::string(path.substr(0, length));
}

} // namespace tzl
