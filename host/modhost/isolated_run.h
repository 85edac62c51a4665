// Runs one piece of work with a plug-in (a validator check, reading a descriptor) in a child
// process with a time limit, so that a plug-in that crashes, hangs or ends the process fails that
// piece with a clear line instead of taking modhost down.
#pragma once

#include <functional>
#include <string>

namespace modhost {

enum class Verdict { Pass, Warn, Fail, Skip };

struct CheckOutcome {
    Verdict verdict;
    std::string detail;
    // False when the child did not answer (it crashed, hung or exited) and the detail says so.
    bool answered = true;
};

CheckOutcome runIsolated(const std::function<CheckOutcome()>& check, int timeoutSeconds);

// Inside the work: what the plug-in is doing from now on ("while loading", "in makeModule"), so
// that a crash or a hang is reported with it; null when the plug-in's call has returned.
void noteStage(const char* stage);

// `call()` as the plug-in's stage `stage`: noted before, cleared once it returns.
template <typename Call>
auto duringStage(const char* stage, Call&& call) {
    noteStage(stage);
    auto result = call();
    noteStage(nullptr);
    return result;
}

}  // namespace modhost
