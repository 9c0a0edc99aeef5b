// SPDX-License-Identifier: MIT
#include "routines/http/proxy_sign_on.h"

namespace tzl::http
{

namespace
{

// Only the view's ends move. The result points into the same characters as the argument, which
// must outlive it. A text of blanks alone comes back empty.
std::string_view trimmedView(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// RFC 9110, 11.2: token68 = 1*( ALPHA / DIGIT / "-" / "." / "_" / "~" / "+"
// / "/" ) *"="
bool isToken68(std::string_view text)
{
    // The padding is checked apart from the alphabet, so '=' counts only at the end: "abc==" stops
    // at 3 and runs on to 5, its size, and passes; "a=b" stops at 2 of 3 and fails.
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                             c == '~' || c == '+' || c == '/';
        if (!allowed)
            break;
        ++i;
    }
    // At least one character must stand before the padding, so "" and "==" fail.
    if (i == 0)
        return false;
    while (i < text.size() && text[i] == '=')
        ++i;
    return i == text.size();
}

// The pieces of a value apart by commas outside quoted strings.
std::vector<std::string_view> commaPieces(std::string_view value)
{
    std::vector<std::string_view> pieces;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Inside quotes a backslash takes the next character with it, so an escaped quote does not
        // end the string. If it is the last character, i passes the end and the loop stops.
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            pieces.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece has no comma after it. An empty value or a trailing comma gives an empty
    // piece here, which parseProxyChallenges skips.
    pieces.push_back(value.substr(start));
    return pieces;
}

} // namespace

// Challenges keep the order of the headers and of the pieces within them; repeated schemes are
// kept too.
std::vector<ProxyChallenge> parseProxyChallenges(const std::vector<std::string> &values)
{
    std::vector<ProxyChallenge> challenges;
    for (const std::string &value : values) {
        for (std::string_view piece : commaPieces(value)) {
            piece = trimmedView(piece);
            if (piece.empty())
                continue;
            const std::size_t blank = piece.find_first_of(" \t");
            const std::string_view first = piece.substr(0, blank);
            // "name=value" goes on the parameters of the challenge before.
            if (first.find('=') != std::string_view::npos && !isToken68(first))
                continue;
            ProxyChallenge challenge;
            challenge.scheme = std::string(first);
            if (blank != std::string_view::npos) {
                // `Basic realm="a, b"` leaves `realm="a, b"` here, which is no token68 because of
                // its quotes, so the token stays empty.
                const std::string_view rest = trimmedView(piece.substr(blank));
                if (isToken68(rest))
                    challenge.token = std::string(rest);
            }
            challenges.push_back(std::move(challenge));
        }
    }
    return challenges;
}

} // namespace tzl::http
