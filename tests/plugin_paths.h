// Where the tests find the plug-ins of this build.
#pragma once

#include <string>

inline std::string pluginPath(const std::string& name) {
    return std::string(MODULES_PLUGIN_DIR) + name + MODULES_PLUGIN_SUFFIX;
}
