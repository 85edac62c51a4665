/*
 * Runs every validator check in list order and prints one verdict line for each, then a summary,
 * and returns 0 only when no check failed. A check that needs the library runs through runIsolated
 * with the timeout and loads the library inside that call, so a crash or hang while loading counts
 * against that check alone. When a check marked as proving the library or an instance fails, its
 * name is kept. Every later check that needs what it proves is then skipped with a line naming it,
 * and is not run.
 */
#include "validate_command.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

#include "plugin_lookup.h"
#include "validate_checks.h"

namespace modhost {

namespace {

// Fail breaks out of the switch to the final return, so a value outside the four named ones also
// prints FAIL.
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

int runValidate(const std::string& plugin, std::optional<uint64_t> seed, int timeoutSeconds) {
    // A search by the module's name asks each library in a process of its own.
    const std::string path = findPlugin(plugin, timeoutSeconds);
    // A given seed is used as is; otherwise a random_device draw is cut below a million so the
    // printed seed stays short, e.g. 12345678 becomes 345678.
    const uint64_t runSeed = seed ? *seed : std::random_device{}() % 1000000;
    std::printf("validating %s (seed %llu; --seed %llu repeats this run)\n", path.c_str(),
                static_cast<unsigned long long>(runSeed), static_cast<unsigned long long>(runSeed));
    // Flushed so this line is written out before any check runs.
    std::fflush(stdout);
    int passed = 0;
    int failed = 0;
    int warned = 0;
    int skipped = 0;
    // What a failed check made impossible, and the check that says why.
    const char* noLibrary = nullptr;
    const char* noInstance = nullptr;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& check : validatorChecks()) {
        CheckOutcome outcome{Verdict::Skip, {}};
        // A library failure is tested first and skips both Library and Instance checks; an
        // instance failure skips only Instance checks.
        if (check.needs != CheckNeeds::File && noLibrary != nullptr) {
            outcome.detail = std::string("the library does not load (see \"") + noLibrary + "\")";
        } else if (check.needs == CheckNeeds::Instance && noInstance != nullptr) {
            outcome.detail =
                std::string("no instance to check: makeModule fails (see \"") + noInstance + "\")";
        } else {
            // File checks get a null loaded pointer, so their run must not call library().
            outcome = runIsolated(
                [&] {
                    std::unique_ptr<host::PluginLibrary> library;
                    if (check.needs != CheckNeeds::File) {
                        library =
                            duringStage("while loading", [&] { return loadPluginFile(path); });
                    }
                    return check.run(CheckContext{path, library.get(), runSeed});
                },
                timeoutSeconds);
            // Only a Fail records the name, not a Warn or Skip; a later failing check of the same
            // kind replaces it.
            if (outcome.verdict == Verdict::Fail && check.proves) {
                (*check.proves == CheckNeeds::Library ? noLibrary : noInstance) = check.name;
            }
        }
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
    // The total counts every listed check, skipped ones included.
    std::printf("%s: %d of %zu checks passed, %d failed, %d warned, %d skipped (%.1f s)\n",
                failed == 0 ? "valid" : "NOT VALID", passed, validatorChecks().size(), failed,
                warned, skipped, seconds);
    return failed == 0 ? 0 : 1;
}

}  // namespace modhost
