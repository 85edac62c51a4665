// `modhost info PLUGIN`: the descriptor and the pin table, as text or as JSON.
#pragma once

#include <string>

namespace modhost {

// Loads and describes the plug-in in a process of its own, which may take `timeoutSeconds`; throws
// ModhostError, also for a plug-in that crashes or hangs there.
void runInfo(const std::string& plugin, int timeoutSeconds, bool json = false);

}  // namespace modhost
