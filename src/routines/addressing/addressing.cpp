// SPDX-License-Identifier: MIT
#include "routines/addressing/addressing.h"

#include "routines/http/ascii.h"
#include "routines/http/http_client.h"
#include "routines/http/url.h"

#include <algorithm>
#include <cctype>

namespace tzl::addressing
{

namespace
{

// Whether the byte at index i is the second byte of a double-byte character.
bool isSecondByte(std::string_view text, std::size_t i, LeadByteTest isLeadByte)
{
    if (isLeadByte == nullptr)
        return false;
    for (std::size_t k = 0; k < i; ++k) {
        if (isLeadByte(static_cast<unsigned char>(text[k]))) {
            if (++k == i)
                return true;
        }
    }
    return false;
}

bool isSeparator(std::string_view text, std::size_t i, const PathRules &rules)
{
    const char c = text[i];
    if (rules.style == PathStyle::Posix)
        return c == '/';
    return c == '\\' && !isSecondByte(text, i, rules.isLeadByte);
}

// Index of the last byte that ends the folder part: a separator, or under
// Windows rules also a drive colon; npos when there is none.
std::size_t lastFolderEnd(std::string_view path, const PathRules &rules)
{
    for (std::size_t i = path.size(); i-- > 0;) {
        if (isSeparator(path, i, rules) || (rules.style == PathStyle::Windows && path[i] == ':'))
            return i;
    }
    return std::string_view::npos;
}

char separatorOf(PathStyle style)
{
    return style == PathStyle::Windows ? '\\' : '/';
}

// Whether Windows opens a device instead of a file by this name, in any
// folder. What follows the first dot does not count ("nul.exe",
// "com1.tar.gz"), nor do spaces before it ("con .exe").
bool isDeviceName(std::string_view name)
{
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    if (stem.size() == 3)
        return http::iequals(stem, "CON") || http::iequals(stem, "PRN") ||
               http::iequals(stem, "AUX") || http::iequals(stem, "NUL");
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9')
        return http::iequals(stem.substr(0, 3), "COM") || http::iequals(stem.substr(0, 3), "LPT");
    return false;
}

} // namespace

std::string fileNameFromUrl(std::string_view url)
{
    // The first "?" or "#" ends the path: neither can stand in the scheme
    // or the host before it.
    url = url.substr(0, url.find_first_of("?#"));
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
        url.remove_prefix(std::min(url.find('/'), url.size()));
    }
    return std::string(url.substr(url.rfind('/') + 1));
}

bool isSavableFileName(std::string_view name)
{
    if (name.empty() || name.back() == '.' || name.back() == ' ')
        return false;
    constexpr std::string_view notInAName = "\\/:*?\"<>|";
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || notInAName.find(c) != std::string_view::npos)
            return false;
    }
    return !isDeviceName(name);
}

std::string downloadAddressFromBody(std::string_view body)
{
    constexpr std::string_view blank = " \t\r\n";
    const auto first = body.find_first_not_of(blank);
    if (first == std::string_view::npos)
        return {};
    const std::string_view address = body.substr(first, body.find_last_not_of(blank) - first + 1);
    http::Url url;
    try {
        url = http::parseUrl(address);
    } catch (const http::HttpError &) {
        return {};
    }
    // The address itself must say "http://" or "https://", host and all.
    const std::string_view scheme = url.secure() ? "https://" : "http://";
    if (address.size() <= scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), address.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(b)) == a;
        }))
        return {};
    if (!isSavableFileName(fileNameFromUrl(address)))
        return {};
    return std::string(address);
}

bool isPlainFileName(std::string_view name, const PathRules &rules)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '/' || c == '\0' || c == '\r' || c == '\n')
            return false;
        if (rules.style == PathStyle::Windows && (c == ':' || isSeparator(name, i, rules)))
            return false;
    }
    return true;
}

std::string joinFolderAndName(std::string_view folder, std::string_view name,
                              const PathRules &rules)
{
    std::string path(folder);
    if (!folder.empty() && !isSeparator(folder, folder.size() - 1, rules))
        path += separatorOf(rules.style);
    path += name;
    return path;
}

std::string folderOfPath(std::string_view path, const PathRules &rules)
{
    const auto end = lastFolderEnd(path, rules);
    if (end == std::string_view::npos)
        return {};
    std::size_t length = end + 1;
    // Keep the separator of a root: at the start, after a drive colon, or
    // after another separator (a "\\server" prefix).
    if (end > 0 && isSeparator(path, end, rules) && !isSeparator(path, end - 1, rules) &&
        !(rules.style == PathStyle::Windows && path[end - 1] == ':'))
        --length;
    return std::string(path.substr(0, length));
}

} // namespace tzl::addressing
