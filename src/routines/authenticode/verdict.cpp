// SPDX-License-Identifier: MIT
#include "routines/authenticode/verdict.h"

namespace tzl::authenticode
{

// Maps a signature verdict to a fixed English phrase; the returned views point at string literals,
// so they stay valid for the whole run.
std::string_view verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Ok:
        return "ok";
    case Verdict::NotSigned:
        return "not signed";
    case Verdict::Malformed:
        return "malformed";
    case Verdict::DigestMismatch:
        return "digest mismatch";
    case Verdict::BadSignature:
        return "bad signature";
    case Verdict::Untrusted:
        return "untrusted";
    case Verdict::WrongUsage:
        return "wrong usage";
    case Verdict::WeakAlgorithm:
        return "weak algorithm";
    case Verdict::CannotRead:
        return "cannot read";
    case Verdict::PublisherMismatch:
        return "publisher mismatch";
    }
    // Reached only by a value outside the enumerators; with no default label, compilers can warn
    // about a verdict lacking a case.
    return "unknown";
}

} // namespace tzl::authenticode
