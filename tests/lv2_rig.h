// What the LV2 tests share: a bundle library opened as an LV2 host opens it, an instance of one
// of its plug-ins with buffers for every port, and the same scenario played on the module itself
// through its two exports, with the same raw pin values and the same block partition.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include "module_instance.h"
#include "pin_defaults.h"
#include "plugin_rig.h"
#include "port_plan.h"

namespace lv2_test {

inline std::string bundleLibrary(const std::string& bundle) {
    return std::string(MODULES_LV2_DIR) + "/" + bundle + ".lv2/" + bundle + ".so";
}

// A plug-in library, opened once per program and kept open.
inline LV2_Descriptor_Function libraryEntry(const std::string& library) {
    static std::map<std::string, void*> handles;
    void*& handle = handles[library];
    if (handle == nullptr) {
        handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            throw std::runtime_error(dlerror());
        }
    }
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
    if (entry == nullptr) {
        throw std::runtime_error(library + ": no lv2_descriptor");
    }
    return entry;
}

inline const LV2_Descriptor& pluginDescriptor(const std::string& library, const std::string& uri) {
    const LV2_Descriptor_Function entry = libraryEntry(library);
    for (uint32_t i = 0; const LV2_Descriptor* descriptor = entry(i); ++i) {
        if (uri == descriptor->URI) {
            return *descriptor;
        }
    }
    throw std::runtime_error(library + " has no plug-in " + uri);
}

// The pins of a plug-in of this build, as a host reads them.
inline std::vector<host::PinInfo> pinsOf(const std::string& plugin) {
    std::string error;
    auto instance = host::ModuleInstance::create(plugin_test::loadedPlugin(plugin), error);
    if (!instance) {
        throw std::runtime_error(error);
    }
    return instance->describePins();
}

// A URID map of the host's own, for the options a host offers.
class UridMap {
  public:
    UridMap() : map{this, &UridMap::mapUri} {}
    LV2_URID_Map* feature() { return &map; }
    LV2_URID id(const char* uri) { return mapUri(this, uri); }

  private:
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        auto& uris = static_cast<UridMap*>(handle)->uris;
        const auto found = std::find(uris.begin(), uris.end(), uri);
        if (found != uris.end()) {
            return static_cast<LV2_URID>(found - uris.begin()) + 1;
        }
        uris.push_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
    LV2_URID_Map map;
    std::vector<std::string> uris;
};

// What a host offers: nothing, or a nominal and/or maximal block length (0: not offered).
struct Offer {
    int32_t nominal = 0;
    int32_t longest = 0;
};

// How a scenario drives a port: a control's value (volts, or a choice's value as a float), or a
// signal by absolute sample index (raw samples for sound inputs, volts for CV inputs).
using Signal = std::function<float(int64_t)>;

struct Step {
    uint32_t frames;
    std::map<std::string, float> controls;  // set before this run, by port symbol
};

// Where a host keeps its control values: every layout the hosts we tried use, and values apart.
enum class ControlLayout {
    Apart,      // each in an allocation of its own
    ByPort,     // one float per port in one array, gaps at the other ports (Ardour)
    ByControl,  // the controls' floats side by side (ecasound, lv2file)
    Records,    // one 56-byte record per port with the value inside (jalv)
};

inline const char* nameOf(ControlLayout layout) {
    switch (layout) {
        case ControlLayout::Apart:
            return "Apart";
        case ControlLayout::ByPort:
            return "ByPort";
        case ControlLayout::ByControl:
            return "ByControl";
        case ControlLayout::Records:
            return "Records";
    }
    return "?";
}

inline void PrintTo(ControlLayout layout, std::ostream* os) {
    *os << nameOf(layout);
}

struct Scenario {
    std::string plugin;  // "module" or "combverb"
    ControlLayout layout = ControlLayout::Apart;
    bool cvPorts = false;
    float sampleRate = 48000.0f;
    Offer offer;
    std::map<std::string, float> initial;  // control values before activate
    std::map<std::string, Signal> signals;
    std::vector<Step> steps;
    bool inPlace = false;  // the sound input and the output on one buffer
    std::string library;   // the plug-in library to load; empty: the bundle's
};

inline std::string bundleOf(const std::string& plugin) {
    return plugin == "module" ? "partiola" : "cloister";
}

inline std::string uriOf(const Scenario& scenario) {
    return std::string("urn:modular-modules:") + bundleOf(scenario.plugin) +
           (scenario.cvPorts ? "-cv" : "");
}

// The block length the adapter takes from an offer.
inline int32_t blockLengthOf(const Offer& offer) {
    return offer.nominal > 0 ? offer.nominal : offer.longest > 0 ? offer.longest : 4096;
}

// One instance of a bundle's plug-in with a buffer for every port.
class Lv2Instance {
  public:
    Lv2Instance(const Scenario& scenario, uint32_t longestRun)
        : descriptor(pluginDescriptor(scenario.library.empty()
                                          ? bundleLibrary(bundleOf(scenario.plugin))
                                          : scenario.library,
                                      uriOf(scenario))),
          plan(lv2::planPorts(pinsOf(scenario.plugin), scenario.cvPorts)) {
        int32_t nominal = scenario.offer.nominal;
        int32_t longest = scenario.offer.longest;
        const LV2_URID intType = urids.id(LV2_ATOM__Int);
        if (nominal > 0) {
            options.push_back({LV2_OPTIONS_INSTANCE, 0, urids.id(LV2_BUF_SIZE__nominalBlockLength),
                               sizeof(int32_t), intType, &offered[0]});
            offered[0] = nominal;
        }
        if (longest > 0) {
            options.push_back({LV2_OPTIONS_INSTANCE, 0, urids.id(LV2_BUF_SIZE__maxBlockLength),
                               sizeof(int32_t), intType, &offered[1]});
            offered[1] = longest;
        }
        options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
        mapFeature = {LV2_URID__map, urids.feature()};
        optionsFeature = {LV2_OPTIONS__options, options.data()};
        features = {&mapFeature, &optionsFeature, nullptr};
        handle = descriptor.instantiate(&descriptor, scenario.sampleRate, "",
                                        nominal > 0 || longest > 0 ? features.data() : nullptr);
        if (handle == nullptr) {
            throw std::runtime_error("instantiate refused " + uriOf(scenario));
        }
        buffers.resize(plan.size());
        controls.assign(plan.size(), nullptr);
        constexpr std::size_t RecordFloats = 14;  // 56 bytes, the value in the fourth float
        const std::size_t storeSize =
            scenario.layout == ControlLayout::Records ? RecordFloats * plan.size() : plan.size();
        controlStore.assign(storeSize, 0.0f);
        std::size_t nextControl = 0;
        for (std::size_t p = 0; p < plan.size(); ++p) {
            const bool control =
                plan[p].kind == lv2::PortKind::Volts || plan[p].kind == lv2::PortKind::Choice;
            const bool volts = control || plan[p].kind == lv2::PortKind::CV;
            const float initial = volts ? static_cast<float>(plan[p].defaultValue) : 0.0f;
            if (!control) {
                buffers[p].assign(longestRun, initial);
                connect(p, buffers[p].data());
                continue;
            }
            switch (scenario.layout) {
                case ControlLayout::Apart:
                    buffers[p].assign(1, initial);
                    controls[p] = buffers[p].data();
                    break;
                case ControlLayout::ByPort:
                    controls[p] = &controlStore[p];
                    break;
                case ControlLayout::ByControl:
                    controls[p] = &controlStore[nextControl++];
                    break;
                case ControlLayout::Records:
                    controls[p] = &controlStore[RecordFloats * p + 3];
                    break;
            }
            *controls[p] = initial;
            connect(p, controls[p]);
        }
    }
    ~Lv2Instance() { descriptor.cleanup(handle); }
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    std::size_t port(const std::string& symbol) const {
        for (std::size_t p = 0; p < plan.size(); ++p) {
            if (plan[p].symbol == symbol) {
                return p;
            }
        }
        throw std::runtime_error("no port " + symbol);
    }
    const lv2::PortPlan& portPlan(std::size_t p) const { return plan[p]; }
    std::size_t portCount() const { return plan.size(); }
    // A control's value, or the buffer of any other port.
    float* buffer(std::size_t p) {
        return controls[p] != nullptr ? controls[p] : buffers[p].data();
    }
    void connect(std::size_t p, float* data) {
        descriptor.connect_port(handle, static_cast<uint32_t>(p), data);
    }
    // A control's value, or a CV port's for the whole buffer.
    void set(const std::string& symbol, float value) {
        const std::size_t p = port(symbol);
        if (controls[p] != nullptr) {
            *controls[p] = value;
        } else {
            std::fill(buffers[p].begin(), buffers[p].end(), value);
        }
    }
    void activate() { descriptor.activate(handle); }
    void deactivate() { descriptor.deactivate(handle); }
    void run(uint32_t frames) { descriptor.run(handle, frames); }

  private:
    const LV2_Descriptor& descriptor;
    std::vector<lv2::PortPlan> plan;
    UridMap urids;
    int32_t offered[2] = {};
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{};
    LV2_Feature optionsFeature{};
    std::vector<const LV2_Feature*> features;
    LV2_Handle handle = nullptr;
    std::vector<std::vector<float>> buffers;  // audio and CV ports, controls kept apart
    std::vector<float> controlStore;          // the other layouts' controls
    std::vector<float*> controls;             // by port: where a control's value is kept
};

inline uint32_t longestRun(const Scenario& scenario) {
    uint32_t longest = 1;
    for (const auto& step : scenario.steps) {
        longest = std::max(longest, step.frames);
    }
    return longest;
}

// The scenario played by an LV2 host on the bundle's plug-in: the output port's samples.
inline std::vector<float> playLv2(const Scenario& scenario) {
    Lv2Instance plugin(scenario, longestRun(scenario));
    for (const auto& [symbol, value] : scenario.initial) {
        plugin.set(symbol, value);
    }
    const std::size_t output = plugin.port("output");
    std::optional<std::size_t> input;
    if (scenario.inPlace) {
        input = plugin.port("input");
        plugin.connect(*input, plugin.buffer(output));
    }
    plugin.activate();
    std::vector<float> out;
    int64_t now = 0;
    for (const auto& step : scenario.steps) {
        for (const auto& [symbol, value] : step.controls) {
            plugin.set(symbol, value);
        }
        for (const auto& [symbol, signal] : scenario.signals) {
            float* data = input && symbol == "input" ? plugin.buffer(output)
                                                     : plugin.buffer(plugin.port(symbol));
            for (uint32_t i = 0; i < step.frames; ++i) {
                data[i] = signal(now + i);
            }
        }
        plugin.run(step.frames);
        out.insert(out.end(), plugin.buffer(output), plugin.buffer(output) + step.frames);
        now += step.frames;
    }
    return out;
}

// The scenario played on the module through its exports, as modhost hosts a module: buffers of
// the block length, values before Open and the changed choices announced after it, every change
// written and announced before the next call, one process call per block of a run. Asleep or
// not, every block is processed: a host honouring the sleep request must give the same samples.
inline std::vector<float> playDirect(const Scenario& scenario) {
    std::string error;
    auto module = host::ModuleInstance::create(plugin_test::loadedPlugin(scenario.plugin), error);
    if (!module) {
        throw std::runtime_error(error);
    }
    const auto& pins = module->describePins();
    const auto plan = lv2::planPorts(pins, scenario.cvPorts);
    const int32_t block = blockLengthOf(scenario.offer);
    std::vector<std::vector<float>> buffers(pins.size());
    std::map<std::string, const lv2::PortPlan*> bySymbol;
    for (const auto& port : plan) {
        bySymbol[port.symbol] = &port;
        if (pins[port.pin].isAudio()) {
            buffers[port.pin].assign(block, 0.0f);
            module->connect(port.pin, buffers[port.pin].data());
        }
    }
    const auto sampleOf = [](float volts) {
        return static_cast<float>(static_cast<double>(volts) / 10.0);
    };
    // A control's value reaches its pin: volts as samples, choices snapped to the list.
    const auto apply = [&](const lv2::PortPlan& port, float value) {
        if (port.kind == lv2::PortKind::Choice) {
            module->writeEnum(port.pin, host::nearestChoice(pins[port.pin], value));
        } else if (port.kind == lv2::PortKind::Volts || port.kind == lv2::PortKind::CV) {
            std::fill(buffers[port.pin].begin(), buffers[port.pin].end(), sampleOf(value));
        }
    };
    std::map<std::string, float> values;
    for (const auto& port : plan) {
        values[port.symbol] = static_cast<float>(port.defaultValue);
    }
    for (const auto& [symbol, value] : scenario.initial) {
        values[symbol] = value;
    }
    for (const auto& port : plan) {
        apply(port, values[port.symbol]);
    }
    module->setSampleRate(scenario.sampleRate);
    module->setBlockSize(block);
    module->open();
    host::announceChangedEnums(*module, 0);

    const int32_t output = bySymbol.at("output")->pin;
    std::vector<float> out;
    int64_t now = 0;
    for (const auto& step : scenario.steps) {
        for (const auto& [symbol, value] : step.controls) {
            const lv2::PortPlan& port = *bySymbol.at(symbol);
            const float before = values[symbol];
            values[symbol] = value;
            if (std::memcmp(&before, &value, sizeof value) == 0) {
                continue;
            }
            if (port.kind == lv2::PortKind::Choice) {
                const int16_t was = host::nearestChoice(pins[port.pin], before);
                if (host::nearestChoice(pins[port.pin], value) == was) {
                    continue;
                }
            }
            apply(port, value);
            module->sendPinStatus(port.pin, PinStatus::OneOff, static_cast<int32_t>(now));
        }
        for (uint32_t done = 0; done < step.frames;) {
            const uint32_t n = std::min<uint32_t>(step.frames - done, block);
            for (const auto& [symbol, signal] : scenario.signals) {
                const lv2::PortPlan& port = *bySymbol.at(symbol);
                for (uint32_t i = 0; i < n; ++i) {
                    const float value = signal(now + done + i);
                    buffers[port.pin][i] = port.kind == lv2::PortKind::CV ? sampleOf(value) : value;
                }
            }
            module->setSampleClock(static_cast<int32_t>(now + done));
            module->process(0, static_cast<int32_t>(n));
            out.insert(out.end(), buffers[output].begin(), buffers[output].begin() + n);
            done += n;
        }
        now += step.frames;
    }
    return out;
}

// The first sample at which two runs differ in their bits, or -1.
inline int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (plugin_test::bitsOf(a[i]) != plugin_test::bitsOf(b[i])) {
            return static_cast<int64_t>(i);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<int64_t>(n);
}

}  // namespace lv2_test
