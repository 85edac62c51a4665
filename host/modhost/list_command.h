// `modhost list`: the plug-ins of the plug-in folder, each read in a process of its own so that a
// library that crashes while loading is listed as broken instead of ending the command.
#pragma once

namespace modhost {

// Each library may take `timeoutSeconds` to load and describe itself.
void runList(int timeoutSeconds);

}  // namespace modhost
