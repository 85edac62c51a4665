// How a module's pins become LV2 ports, one port per pin in pin order. The bundle's .ttl files
// and the adapter inside the bundle both follow this one plan, so they cannot disagree.
//
//   sound pins (Audio outputs, and an Audio input named "Input")  lv2:AudioPort
//   every other Audio pin, a signal in volts                       lv2:ControlPort in volts, or
//                                                                  lv2:CVPort in the CV variant
//   Enum pins                                                      integer lv2:ControlPort with
//                                                                  one scale point per choice
// A volt port spans the lowest to the highest number of the pin's range text; a pin without one
// spans 0 to 10 V, the positive half of the signal scale (widened to take in its default).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pin_description.h"

namespace lv2 {

enum class PortKind { Audio, Volts, CV, Choice };

struct PortPlan {
    int32_t pin = 0;  // the port's index is its position in the plan
    PortKind kind = PortKind::Audio;
    bool output = false;
    std::string symbol;
    std::string name;
    double defaultValue = 0.0;  // volts, or the default choice's value
    double minimum = 0.0;
    double maximum = 0.0;
    std::vector<host::EnumChoice> choices;  // Choice ports
};

// The ports of a module with these pins; `cvPorts` turns every volt port into a CV port.
std::vector<PortPlan> planPorts(const std::vector<host::PinInfo>& pins, bool cvPorts);

// The pin's name lowercased, every run of other characters than letters and digits turned into
// "_", and a leading digit guarded with "_": "Table Size" -> "table_size".
std::string portSymbol(const std::string& pinName);

}  // namespace lv2
