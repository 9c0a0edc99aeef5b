// SPDX-License-Identifier: MIT
// The file a download is written into, as the wizard sees it. The platform
// layer implements it on the system's files (a part file beside the target
// that takes its place once the whole file has arrived); the wizard gets it
// from its services, so tests can hand in their own.
#pragma once

#include "routines/http/body_sink.h"

namespace tzl::launch
{

class DownloadTarget : public http::BodySink
{
public:
    // The download is complete: the file takes its place at the target
    // path. Throws a failure naming the paths; what arrived is kept.
    virtual void commit() = 0;
    // The download did not complete: what arrived is kept for a later try
    // (nothing is kept when nothing arrived). Never throws.
    virtual void keepPartial() noexcept = 0;
};

} // namespace tzl::launch
