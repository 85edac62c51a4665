// The validator's checks, one line each in its report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "isolated_run.h"
#include "plugin_library.h"

namespace modhost {

// What a check works on: the plug-in's file, and the library loaded in the check's own process
// unless the check needs only the file.
struct CheckContext {
    const std::string& path;
    const host::PluginLibrary* loaded;
    uint64_t seed;
    const host::PluginLibrary& library() const { return *loaded; }
};

// A check needs the file alone, the loaded library, or an instance from makeModule; the checks
// that prove the library loads and makes instances come first, and when one of them fails, the
// checks that need what it proves are skipped with a line that points to it.
enum class CheckNeeds { File, Library, Instance };

struct ValidatorCheck {
    const char* name;
    CheckNeeds needs;
    CheckOutcome (*run)(const CheckContext& context);
    std::optional<CheckNeeds> proves = std::nullopt;
};

const std::vector<ValidatorCheck>& validatorChecks();

}  // namespace modhost
