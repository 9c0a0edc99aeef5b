// SPDX-License-Identifier: MIT
// UTF-8, the program's text inside, and UTF-16, the text of Windows' wide
// calls: the one conversion between them, for the platform layer and the
// native window alike.
#pragma once

#include <cwchar>
#include <string>
#include <string_view>

namespace tzl::text
{

// The text as UTF-16. A byte sequence that is not UTF-8 (a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate,
// a code point above U+10FFFF) becomes one U+FFFD each.
std::u16string utf16FromUtf8(std::string_view utf8);

// The text as UTF-8. An unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view utf16);

// The text with every sequence that is not UTF-8 replaced as above: always
// valid UTF-8.
std::string validUtf8(std::string_view bytes);

#if WCHAR_MAX <= 0xFFFF
// Where wchar_t holds UTF-16 (Windows), the same for its wide strings.
inline std::wstring wideFromUtf8(std::string_view utf8)
{
    const std::u16string utf16 = utf16FromUtf8(utf8);
    return std::wstring(utf16.begin(), utf16.end());
}

inline std::string utf8FromWide(std::wstring_view wide)
{
    return utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}
#endif

} // namespace tzl::text
