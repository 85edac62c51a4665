// Finds a plug-in from what a user typed: a path, a file name in the plug-in folder, or the
// module's name ("Partiola").
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "plugin_library.h"

namespace modhost {

// The folder searched for plug-in names: --plugins, else the build's plugins folder next to the
// program's bin folder.
void setPluginFolder(const std::string& folder);
std::string pluginFolder();

// The file a reference names, found without loading anything: a path, or a file in the plug-in
// folder; nullopt when only the modules' own names can tell. Throws ModhostError for a path that
// is no file or a file that is no shared library.
std::optional<std::string> pluginFileOf(const std::string& reference);

// Loads the plug-in; throws ModhostError with a one-line reason.
std::unique_ptr<host::PluginLibrary> loadPlugin(const std::string& reference);

}  // namespace modhost
