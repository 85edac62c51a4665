// `modhost info PLUGIN`: the descriptor and the pin table, as text or as JSON.
#pragma once

#include <string>

namespace modhost {

void runInfo(const std::string& plugin, bool json = false);  // throws ModhostError

}  // namespace modhost
