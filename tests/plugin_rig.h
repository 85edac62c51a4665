// What the plug-in tests share: each plug-in library of this build loaded once per program, and
// a float's bits.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "plugin_library.h"
#include "plugin_paths.h"

namespace plugin_test {

// The plug-in `name` ("combverb", ...) of this build, loaded on first use and kept loaded.
inline const host::PluginLibrary& loadedPlugin(const std::string& name) {
    static std::map<std::string, std::unique_ptr<host::PluginLibrary>> libraries;
    std::unique_ptr<host::PluginLibrary>& library = libraries[name];
    if (!library) {
        std::string error;
        library = host::PluginLibrary::load(pluginPath(name), error);
        if (!library) {
            throw std::runtime_error(error);
        }
    }
    return *library;
}

inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A digest of the bits of a run of samples (FNV-1a over their bytes), to pin a whole output.
struct BitDigest {
    uint64_t value = 14695981039346656037ull;
    void add(float sample) {
        const uint32_t bits = bitsOf(sample);
        for (int b = 0; b < 4; ++b) {
            value = (value ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;
        }
    }
};

}  // namespace plugin_test
