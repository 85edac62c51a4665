// A loaded plug-in library and its two entries.
#pragma once

#include <memory>
#include <string>

#include "module_interface.h"

namespace host {

class PluginLibrary {
  public:
    // Loads the library and resolves both entries; null with a one-line reason on failure.
    static std::unique_ptr<PluginLibrary> load(const std::string& path, std::string& error);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const { return libraryPath; }
    GetModulePropertiesEntry getModuleProperties() const { return propertiesEntry; }
    MakeModuleEntry makeModule() const { return makeEntry; }
    // Any other symbol by name (null when absent), for checks on what a library exports.
    void* symbol(const char* name) const;

  private:
    PluginLibrary() = default;
    std::string libraryPath;
    void* handle = nullptr;
    GetModulePropertiesEntry propertiesEntry = nullptr;
    MakeModuleEntry makeEntry = nullptr;
};

}  // namespace host
