// Runs one validator check in a child process, so that a plug-in that crashes, hangs or aborts
// fails that check with a clear line instead of taking the validator down.
#pragma once

#include <functional>
#include <string>

namespace modhost {

enum class Verdict { Pass, Warn, Fail, Skip };

struct CheckOutcome {
    Verdict verdict;
    std::string detail;
};

CheckOutcome runIsolated(const std::function<CheckOutcome()>& check, int timeoutSeconds);

}  // namespace modhost
