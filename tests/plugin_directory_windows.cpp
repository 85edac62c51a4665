// The plug-in folder of a Windows build, found from the running test program: MODULES_PLUGIN_DIR
// is relative to the folder that holds the test programs.
#include <windows.h>

#include <algorithm>

#include "plugin_paths.h"

std::string pluginDirectory() {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    const std::string path(program, length);
    std::string directory = path.substr(0, path.find_last_of("\\/") + 1) + MODULES_PLUGIN_DIR;
    // The loader wants Windows separators in a path it is given.
    std::replace(directory.begin(), directory.end(), '/', '\\');
    return directory;
}
