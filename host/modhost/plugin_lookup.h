// Finds a plug-in from what a user typed: a path, a file name in the plug-in folder, or the
// module's name ("Partiola").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pin_description.h"
#include "plugin_library.h"

namespace modhost {

// The folder searched for plug-in names: --plugins, else the build's plugins folder next to the
// program's bin folder.
void setPluginFolder(const std::string& folder);
std::string pluginFolder();

// Seconds a plug-in may take, in a process of its own, to load and describe itself.
constexpr int DefaultPluginTimeout = 10;

// The file a reference names: a path, a file in the plug-in folder, or the plug-in of that
// folder whose module has that name (case aside). A name is looked for as a file of the working
// folder only if that file is a library. The search by name asks each library in a process of
// its own, so one that crashes or hangs there is passed over. Throws ModhostError with a
// one-line reason, also for a path that is no file or a file that is no shared library.
std::string findPlugin(const std::string& reference, int timeoutSeconds = DefaultPluginTimeout);

// Loads the plug-in file findPlugin named; throws ModhostError with a one-line reason.
std::unique_ptr<host::PluginLibrary> loadPluginFile(const std::string& path);

// loadPluginFile(findPlugin(reference)).
std::unique_ptr<host::PluginLibrary> loadPlugin(const std::string& reference);

// What a plug-in says of itself: its descriptor, and the pins of an instance made with every pin
// at its default (closed again since, so the pins' variables point nowhere).
struct PluginDescription {
    host::ModuleInfo info;
    std::vector<host::PinInfo> pins;
};

// Loads the plug-in file with `load`, reads its descriptor and makes an instance, each as a
// stage of the isolated work it runs in (noteStage); throws a one-line reason.
using PluginLoader = std::unique_ptr<host::PluginLibrary> (*)(const std::string& path);
PluginDescription describePlugin(const std::string& path, PluginLoader load = loadPluginFile);

// The files of a folder that may be plug-ins (by their suffix), sorted.
std::vector<std::string> pluginFiles(const std::string& folder);

// What a plug-in says of itself, asked in a process of its own: a crash, hang or refusal is a
// reason in `broken`.
struct PluginSummary {
    std::string path;
    std::string name;
    int32_t interfaceVersion = 0;
    int32_t pins = 0;
    std::string broken;  // empty for a plug-in that loads and describes itself
};
PluginSummary summarisePlugin(const std::string& path, int timeoutSeconds = DefaultPluginTimeout);

}  // namespace modhost
