// The validator's checks, one line each in its report.
#pragma once

#include <cstdint>
#include <vector>

#include "isolated_run.h"
#include "plugin_library.h"

namespace modhost {

struct CheckContext {
    const host::PluginLibrary& library;
    uint64_t seed;
};

struct ValidatorCheck {
    const char* name;
    CheckOutcome (*run)(const CheckContext& context);
};

const std::vector<ValidatorCheck>& validatorChecks();

}  // namespace modhost
