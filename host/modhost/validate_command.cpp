#include "validate_command.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "plugin_lookup.h"
#include "validate_checks.h"

namespace modhost {

namespace {

constexpr int CheckTimeoutSeconds = 120;

const char* verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return "PASS";
        case Verdict::Warn:
            return "WARN";
        case Verdict::Skip:
            return "SKIP";
        case Verdict::Fail:
            break;
    }
    return "FAIL";
}

}  // namespace

int runValidate(const std::string& plugin, std::optional<uint64_t> seed) {
    const auto library = loadPlugin(plugin);
    const uint64_t runSeed = seed ? *seed : std::random_device{}() % 1000000;
    std::printf("validating %s (seed %llu; --seed %llu repeats this run)\n",
                library->path().c_str(), static_cast<unsigned long long>(runSeed),
                static_cast<unsigned long long>(runSeed));
    const CheckContext context{*library, runSeed};
    int passed = 0;
    int failed = 0;
    int warned = 0;
    int skipped = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& check : validatorChecks()) {
        const CheckOutcome outcome =
            runIsolated([&] { return check.run(context); }, CheckTimeoutSeconds);
        std::printf("%s  %s: %s\n", verdictName(outcome.verdict), check.name,
                    outcome.detail.c_str());
        std::fflush(stdout);
        switch (outcome.verdict) {
            case Verdict::Pass:
                ++passed;
                break;
            case Verdict::Warn:
                ++warned;
                break;
            case Verdict::Skip:
                ++skipped;
                break;
            case Verdict::Fail:
                ++failed;
                break;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %d of %zu checks passed, %d failed, %d warned, %d skipped (%.1f s)\n",
                failed == 0 ? "valid" : "NOT VALID", passed, validatorChecks().size(), failed,
                warned, skipped, seconds);
    return failed == 0 ? 0 : 1;
}

}  // namespace modhost
