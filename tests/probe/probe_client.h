// The tests' side of the probe: load a probe build, host an instance with buffers on every pin,
// read its reports and ask it questions, all through the host layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module_instance.h"
#include "plugin_paths.h"
#include "probe/probe_protocol.h"

namespace probe {

// Pin slots a test host may report: the four the probe describes and two repeats.
constexpr int32_t HostPinSlots = ProbePinCount + 2;
constexpr int32_t BufferFrames = 64;
constexpr float Untouched = -7.0f;  // what a buffer holds until the module writes it

inline float floatFromBits(int32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline std::unique_ptr<host::PluginLibrary> loadPlugin(const std::string& name) {
    std::string error;
    auto library = host::PluginLibrary::load(pluginPath(name), error);
    if (!library) {
        ADD_FAILURE() << error;
    }
    return library;
}

// One hosted probe instance with a buffer for each pin slot: the described Audio pins' variables
// point at theirs, and the host answers GetPinBuffer with the others.
struct HostedProbe {
    std::unique_ptr<host::ModuleInstance> host;
    std::vector<std::vector<float>> buffers;

    host::ModuleInstance* operator->() const { return host.get(); }
    explicit operator bool() const { return host != nullptr; }
    float* buffer(int32_t pin) { return buffers[pin].data(); }
};

inline HostedProbe hostProbe(const host::PluginLibrary& library, bool withCallback = true) {
    HostedProbe probe;
    std::string error;
    probe.host =
        host::ModuleInstance::create(library, error, 0, MODULE_HOST_TYPE_AUDIO, withCallback);
    if (!probe.host) {
        ADD_FAILURE() << error;
        return probe;
    }
    probe->describePins();
    probe.buffers.assign(HostPinSlots, std::vector<float>(BufferFrames, Untouched));
    for (int32_t pin = 0; pin < HostPinSlots; ++pin) {
        probe->connect(pin, probe.buffer(pin));
    }
    return probe;
}

// A hosted instance of the full probe build for each test.
class HostedProbeFixture : public testing::Test {
  protected:
    void SetUp() override {
        library = loadPlugin("probe_module");
        ASSERT_TRUE(library);
        probe = hostProbe(*library);
        ASSERT_TRUE(probe);
    }
    std::unique_ptr<host::PluginLibrary> library;
    HostedProbe probe;
};

inline std::vector<ModuleEvent> reportsOf(const host::ModuleInstance& instance, ProbeReport kind) {
    std::vector<ModuleEvent> matching;
    for (const auto& event : instance.postedEvents()) {
        if (event.kind == static_cast<int32_t>(kind)) {
            matching.push_back(event);
        }
    }
    return matching;
}

inline void command(host::ModuleInstance& instance, ProbeCommand what, int32_t argument = 0) {
    instance.dispatch(ModuleOpcode::HostMessage, argument, static_cast<int32_t>(what));
}

// The probe's Answer to a command; a failure (and a zero event) when it gave none.
inline ModuleEvent ask(host::ModuleInstance& instance, ProbeCommand what, int32_t argument = 0) {
    const auto before = reportsOf(instance, ProbeReport::Answer).size();
    command(instance, what, argument);
    const auto answers = reportsOf(instance, ProbeReport::Answer);
    if (answers.size() != before + 1) {
        ADD_FAILURE() << "the probe did not answer command " << static_cast<int32_t>(what);
        return ModuleEvent{};
    }
    return answers.back();
}

// What the frame built at a pin index: -1 for no (bound) pin, else dataType * 16 + has variable.
inline int32_t pinShape(host::ModuleInstance& instance, int32_t pin) {
    const ModuleEvent answer = ask(instance, ProbeCommand::PinExists, pin);
    return answer.param1 != 0 ? answer.param2 : -1;
}

constexpr int32_t AudioPinShape = static_cast<int32_t>(PinDataType::Audio) * 16 + 1;
constexpr int32_t EnumPinShape = static_cast<int32_t>(PinDataType::Enum) * 16 + 1;

}  // namespace probe
