// A pin's default and the choices of an enumerated pin, as every host here reads them, and the
// announcement a module expects after Open for values that are not its defaults.
#pragma once

#include <cstdint>

#include "module_host.h"
#include "pin_description.h"

namespace host {

// An Audio pin's default sample: the default text in volts / 10, computed in double and rounded
// to float; 0 without a default or with one that does not parse.
float defaultSample(const PinInfo& pin);

// An Enum pin's default value: the default text's value when it is one of the choices, else the
// first choice's value, else 0.
int16_t defaultChoice(const PinInfo& pin);

// The value of the choice nearest to `value`: on a tie the lower one, for NaN (or a pin without
// choices) the default.
int16_t nearestChoice(const PinInfo& pin, double value);

// Set-up: writes every described Enum pin's default into its variable.
void writeEnumDefaults(ModuleHost& host);

// After Open: a OneOff PinStatusEvent at `time` for every described Enum pin whose variable holds
// a value other than its default, as a module reads such pins on their status only. Returns how
// many were announced.
int32_t announceChangedEnums(ModuleHost& host, int32_t time);

}  // namespace host
