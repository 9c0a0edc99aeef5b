// SPDX-License-Identifier: MIT
// The program as the end-to-end tests run it: the product's own command
// line, window, runs without a window and exit codes, wired to the test's
// site, trust anchors and read deadline instead of the compiled-in ones.
// Nothing else differs from tarnwick_setup.
//
//   TZL_E2E_SITE       host:port of the primary site
//   TZL_E2E_ANCHORS    PEM file of the CA that signs the test's setup file
//   TZL_E2E_TIMEOUT_MS read deadline (optional)
//   TZL_E2E_FAST_WAITS N: the waits before another attempt pass N times
//                      faster (optional); the program's clock jumps over
//                      the time skipped, so its countdown reads as usual
//
// The same services serve the window and the runs without one.
#include "app/linux_program.h"
#include "composition/platform_services.h"
#include "routines/authenticode/authenticode.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{

std::string env(const char *name, const char *fallback = "")
{
    const char *value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

class AnchoredCheck : public tzl::launch::SignatureCheck
{
public:
    explicit AnchoredCheck(const std::string &pemFile)
    {
        options_.signingAnchors = tzl::authenticode::TrustAnchors::fromPemFile(pemFile);
        options_.timestampAnchors = tzl::authenticode::TrustAnchors::fromPemFile(pemFile);
    }
    tzl::launch::SignatureResult check(const std::string &path) override
    {
        const auto r = tzl::authenticode::verifyFile(path, options_);
        return {r.ok(), r.verdict, r.message, r.signer, nullptr};
    }

private:
    tzl::authenticode::VerifyOptions options_;
};

} // namespace

int main(int argc, char **argv)
{
    return tzl::runLinuxProgram(argc, argv, [] {
        auto services = tzl::composition::withPlatformServices<WindowServices>();
        services.sites.primaryHost = env("TZL_E2E_SITE", "127.0.0.1:8780");
        services.sites.mirrorHost = "mirror.zolvane.test";
        services.sites.primaryDomain = "zolvane.test";
        services.signatureCheck = std::make_shared<AnchoredCheck>(env("TZL_E2E_ANCHORS"));
        if (const std::string ms = env("TZL_E2E_TIMEOUT_MS"); !ms.empty())
            services.readTimeout = std::chrono::milliseconds(std::stoll(ms));
        if (const std::string n = env("TZL_E2E_FAST_WAITS"); !n.empty()) {
            using namespace std::chrono;
            const long long speed = std::max(1LL, std::stoll(n));
            auto skipped = std::make_shared<steady_clock::duration>(steady_clock::duration::zero());
            services.clock = [skipped] {
                return steady_clock::now() + *skipped;
            };
            services.pause = [skipped, speed](milliseconds slice) {
                const auto slept = duration_cast<steady_clock::duration>(slice) / speed;
                std::this_thread::sleep_for(slept);
                *skipped += duration_cast<steady_clock::duration>(slice) - slept;
            };
        }
        return services;
    });
}
