// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the response reader, whole and cut in two at a
// point the fuzzer chooses, and checks that both readings agree, that every
// step stays inside the bytes it was given and that no head passes the
// reader's limits.
//
// Input: two bytes that choose the cut, then the reply bytes. In those, the
// byte 0xFF right after a line feed, followed by a count n in two bytes (most
// significant first), stands for the line before it n more times, so that
// small inputs reach heads past the limit of bytes or fields; an 0xFF
// anywhere else is itself.
#include "routines/http/response_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using tzl::http::ResponseReader;

namespace
{

// Where a repeat stops: twice the head limit is room for a head or a trailer
// section past it.
constexpr std::size_t MaxExpanded = 2 * ResponseReader::MaxHeadBytes;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string expand(std::string_view input)
{
    std::string out;
    // In out: where the line being written starts, and the last whole one.
    std::size_t lineStart = 0;
    std::size_t lastLineStart = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        if (c == '\xff' && i + 2 < input.size() && !out.empty() && out.back() == '\n') {
            const std::string line = out.substr(lastLineStart);
            const std::size_t count =
                static_cast<std::size_t>(static_cast<unsigned char>(input[i + 1]) << 8 |
                                         static_cast<unsigned char>(input[i + 2]));
            i += 2;
            for (std::size_t n = 0; n < count && out.size() < MaxExpanded; ++n) {
                lastLineStart = out.size();
                out += line;
            }
            lineStart = out.size();
            continue;
        }
        out += c;
        if (c == '\n') {
            lastLineStart = lineStart;
            lineStart = out.size();
        }
    }
    return out;
}

// Reads the pieces as one connection would: reply after reply, then the
// close. Returns a trace that does not depend on where the input was cut.
std::string read(std::string_view first, std::string_view second)
{
    using E = ResponseReader::Event;
    ResponseReader reader;
    std::string trace;
    bool ended = false;
    int replies = 0;
    // Bytes consumed since the reply began, or since its head or its last
    // chunk ended.
    std::size_t sinceMark = 0;
    const auto take = [&](std::string_view piece) {
        while (!ended) {
            const auto step = reader.feed(piece);
            check(step.consumed <= piece.size());
            sinceMark += step.consumed;
            switch (step.event) {
            case E::NeedMore:
                check(step.consumed == piece.size());
                return;
            case E::HeadersDone:
                check(reader.headersDone());
                check(reader.statusLine().size() <= ResponseReader::MaxLineLength);
                check(sinceMark <= ResponseReader::MaxHeadBytes);
                sinceMark = 0;
                trace += "H" + std::to_string(reader.status()) + "|" + reader.statusLine() + "|";
                break;
            case E::Body:
                check(!step.body.empty());
                check(step.body.data() >= piece.data() &&
                      step.body.data() + step.body.size() <= piece.data() + step.consumed);
                trace.append(step.body);
                break;
            case E::ChunkBegin:
                check(reader.bodyKind() == ResponseReader::BodyKind::Chunked);
                trace += "C" + std::to_string(reader.chunkSize()) + "|";
                break;
            case E::ChunkEnd:
                trace += "E|";
                sinceMark = 0;
                break;
            case E::MessageComplete:
                // The last chunk's line, then the trailer section.
                if (reader.bodyKind() == ResponseReader::BodyKind::Chunked)
                    check(sinceMark <=
                          ResponseReader::MaxLineLength + 1 + ResponseReader::MaxHeadBytes);
                trace += reader.keepAlive() ? "M+|" : "M-|";
                // Keep going as a kept-alive connection would, a few times.
                if (!reader.keepAlive() || ++replies > 4) {
                    ended = true;
                    return;
                }
                reader.reset();
                sinceMark = 0;
                break;
            case E::Error:
                check(!reader.errorText().empty());
                trace += "X" + reader.errorText();
                ended = true;
                return;
            }
            piece.remove_prefix(step.consumed);
        }
    };
    take(first);
    take(second);
    if (!ended) {
        const auto step = reader.finish();
        trace += step.event == E::MessageComplete ? "F" : "X" + reader.errorText();
    }
    return trace;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t cutSeed = static_cast<std::size_t>(data[0]) << 8 | data[1];
    const std::string input =
        expand(std::string_view(reinterpret_cast<const char *>(data + 2), size - 2));
    const std::size_t cut = input.empty() ? 0 : cutSeed % (input.size() + 1);

    // Copies, so that a read past a piece's end shows under the sanitizer.
    const std::string whole(input);
    const std::string first(input.substr(0, cut));
    const std::string second(input.substr(cut));
    check(read(whole, {}) == read(first, second));
    return 0;
}
