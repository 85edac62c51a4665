// `modhost info PLUGIN`: the descriptor and the pin table.
#pragma once

#include <string>

namespace modhost {

void runInfo(const std::string& plugin);  // throws ModhostError

}  // namespace modhost
