// `modhost validate PLUGIN`: every check on one line, a summary, exit status 0 only when all pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace modhost {

// The exit status; throws ModhostError when the file is no plug-in at all.
int runValidate(const std::string& plugin, std::optional<uint64_t> seed);

}  // namespace modhost
