// The Turtle texts of an LV2 bundle holding one module as two plug-ins: the main one with
// control ports, and the "-cv" variant with CV ports for sample-accurate modulation.
#pragma once

#include <string>
#include <vector>

#include "port_plan.h"

namespace lv2 {

struct BundlePlugin {
    std::string uri;
    std::string name;
    std::vector<PortPlan> ports;
};

struct BundleTexts {
    std::string binary;                      // the library's file name, "partiola.so"
    std::string pluginFile;                  // the plug-in description's file name, "partiola.ttl"
    std::string pluginClass;                 // an lv2core class, "OscillatorPlugin"
    std::string comment;                     // the module's about text
    std::vector<std::string> expensivePins;  // pin names marked pprops:expensive
    std::vector<BundlePlugin> plugins;
};

std::string manifestTtl(const BundleTexts& bundle);
std::string pluginTtl(const BundleTexts& bundle);

}  // namespace lv2
