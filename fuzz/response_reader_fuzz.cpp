// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the response reader, whole and cut in two at a
// point the fuzzer chooses, and checks that both readings agree and that
// every step stays inside the bytes it was given.
#include "routines/http/response_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using tzl::http::ResponseReader;

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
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
    const auto take = [&](std::string_view piece) {
        while (!ended) {
            const auto step = reader.feed(piece);
            check(step.consumed <= piece.size());
            switch (step.event) {
            case E::NeedMore:
                check(step.consumed == piece.size());
                return;
            case E::HeadersDone:
                check(reader.headersDone());
                check(reader.statusLine().size() <= ResponseReader::MaxLineLength);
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
                break;
            case E::MessageComplete:
                trace += reader.keepAlive() ? "M+|" : "M-|";
                // Keep going as a kept-alive connection would, a few times.
                if (!reader.keepAlive() || ++replies > 4) {
                    ended = true;
                    return;
                }
                reader.reset();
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
    const std::string_view input(reinterpret_cast<const char *>(data + 2), size - 2);
    const std::size_t cut = input.empty() ? 0 : cutSeed % (input.size() + 1);

    // Copies, so that a read past a piece's end shows under the sanitizer.
    const std::string whole(input);
    const std::string first(input.substr(0, cut));
    const std::string second(input.substr(cut));
    check(read(whole, {}) == read(first, second));
    return 0;
}
