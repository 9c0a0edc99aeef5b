// SPDX-License-Identifier: MIT
// File names and folders: what the download address names, where the file
// goes, and which folder holds it.
#pragma once

#include <string>
#include <string_view>

namespace tzl
{

// Which rules a path follows: "\" separators and drive colons, or "/" only.
enum class PathStyle { Windows, Posix };

#ifdef _WIN32
inline constexpr PathStyle nativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle nativePathStyle = PathStyle::Posix;
#endif

// The file name named by a download address: what follows its last "/",
// then of that what follows the last "\" or ":". Nothing else is removed:
// a query string, a fragment, escapes and a trailing CR LF stay; an address
// ending in "/" gives an empty name.
std::string fileNameFromUrl(std::string_view url);

// True when the name can only name a file directly inside a folder: not
// empty, not "." or "..", no separator ("/", and under Windows rules "\" and
// ":"), no NUL, CR or LF. Other names must not be joined to a folder.
bool isPlainFileName(std::string_view name, PathStyle style = nativePathStyle);

// The folder followed by the name, with one separator between them: the
// separator is appended only when the folder does not already end in it.
// An empty folder gives the name alone (no folder, no separator).
std::string joinFolderAndName(std::string_view folder, std::string_view name,
                              PathStyle style = nativePathStyle);

// The folder that holds a path, for showing it or starting a file in it: the
// path up to its last separator (or drive colon), without that separator
// unless it is the root's ("/tmp/x.exe" -> "/tmp", "/x.exe" -> "/",
// "C:\x.exe" -> "C:\", "x.exe" -> "").
std::string folderOfPath(std::string_view path, PathStyle style = nativePathStyle);

} // namespace tzl
