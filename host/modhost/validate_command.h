// `modhost validate PLUGIN`: every check on one line, a summary, exit status 0 only when all pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace modhost {

// Seconds a check may take before it fails as a hang (--timeout).
constexpr int DefaultCheckTimeout = 10;

// The exit status; throws ModhostError when the file is no plug-in at all. The library is loaded
// only in the checks' own processes, so that one that crashes or hangs while loading, describing
// itself or making an instance fails the check that met it.
int runValidate(const std::string& plugin, std::optional<uint64_t> seed, int timeoutSeconds);

}  // namespace modhost
