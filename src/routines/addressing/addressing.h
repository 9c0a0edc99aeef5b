// SPDX-License-Identifier: MIT
// File names and folders: what the download address names, where the file
// goes, and which folder holds it.
#pragma once

#include <string>
#include <string_view>

namespace tzl::addressing
{

// Which rules a path follows: "\" separators and drive colons, or "/" only.
enum class PathStyle { Windows, Posix };

// Whether a byte begins a double-byte character in the system's code page.
//
// Texts are handled byte for byte. In the ANSI code pages of Windows (932,
// 936, 949, 950) the second byte of a double-byte character can be 0x5C,
// which must not count as a "\" separator; "/" and ":" lie below every
// second-byte range and need no such care. In UTF-8 every byte of a
// multi-byte sequence is 0x80 or above, so no test is needed there.
using LeadByteTest = bool (*)(unsigned char byte);

// The rules of the system's paths; the platform layer knows them.
struct PathRules {
    // Not explicit: a style alone gives rules without double-byte characters.
    PathRules(PathStyle s, LeadByteTest lead = nullptr) : style(s), isLeadByte(lead) {}

    PathStyle style;
    // Null: no byte begins a double-byte character.
    LeadByteTest isLeadByte;
};

// The file name that a download address names: the last segment of its
// path, before any query ("?") or fragment ("#"), as it stands: escapes are
// not decoded. "http://host/get/tarnwick.exe?v=2#top" gives "tarnwick.exe";
// an address whose path ends in "/", or that has no path, gives an empty
// name. A text without "scheme://" is read as a path alone. Whether the
// name can be saved is for isSavableFileName to say.
std::string fileNameFromUrl(std::string_view url);

// True when Windows can hold the name as it stands, as the name of a file in
// a folder. The setup file is a Windows program, so the rule is the same on
// every system. Refused: an empty name; one with a character that Windows
// does not allow in a name (\ / : * ? " < > | and the control characters
// 0x00-0x1F and 0x7F); a device name (CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9 in any letter case, also before an extension: "nul.exe"); and a
// name that ends in a dot or a space ("." and ".." among them), which
// Windows would drop without a word, so that the file saved would bear
// another name than the one shown and started.
bool isSavableFileName(std::string_view name);

// The download address that a mirror file's body holds: the body without
// the white space around it (space, tab, CR, LF), when that is one absolute
// http or https address (as the HTTP client takes them) whose file name
// (fileNameFromUrl) isSavableFileName accepts. Anything else (a web page,
// an address of a folder, a name Windows cannot hold, two lines) gives an
// empty string.
std::string downloadAddressFromBody(std::string_view body);

// True when the name can only name a file directly inside a folder: not
// empty, not "." or "..", no separator ("/", and under Windows rules "\" and
// ":"), no NUL, CR or LF. Other names must not be joined to a folder.
bool isPlainFileName(std::string_view name, const PathRules &rules);

// The folder followed by the name, with one separator between them: the
// separator is appended only when the folder does not already end in it.
// An empty folder gives the name alone (no folder, no separator).
std::string joinFolderAndName(std::string_view folder, std::string_view name,
                              const PathRules &rules);

// The folder that holds a path, for showing it or starting a file in it: the
// path up to its last separator (or drive colon), without that separator
// unless it is the root's ("/tmp/x.exe" -> "/tmp", "/x.exe" -> "/",
// "C:\x.exe" -> "C:\", "x.exe" -> "").
std::string folderOfPath(std::string_view path, const PathRules &rules);

} // namespace tzl::addressing
