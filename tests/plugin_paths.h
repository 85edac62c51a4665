// Where the tests find the plug-ins of this build.
#pragma once

#include <string>

#if defined(_WIN32)
// A Windows build's tests find the plug-ins beside their own folder, so that they run wherever
// the build tree is seen from: under Wine on the build machine, or copied to a Windows machine.
std::string pluginDirectory();
#else
inline std::string pluginDirectory() {
    return MODULES_PLUGIN_DIR;
}
#endif

inline std::string pluginPath(const std::string& name) {
    return pluginDirectory() + name + MODULES_PLUGIN_SUFFIX;
}
