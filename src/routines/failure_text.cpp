// SPDX-License-Identifier: MIT
#include "routines/failure_text.h"

namespace tzl
{

// Ends a message with a full stop, judging its last byte as unsigned, so non-ASCII UTF-8 endings
// get one too.
std::string withFullStop(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

} // namespace tzl
