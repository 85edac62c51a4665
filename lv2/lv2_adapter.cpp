/*
 * Builds and runs one LV2 instance around a hosted module. create plans the ports, gives volt, CV
 * and output pins buffers of blockLength samples, and points the control watch at the defaults;
 * connectPort then swaps in the host's buffers. activate writes starting values and opens the
 * module, remaking it after any earlier opening. run checks the controls once, then feeds inputs
 * and calls process block by block, copying outputs to the host at the matching offset. clock
 * counts the samples run since activate and stamps every pin update and queued event.
 */
#include "lv2_adapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "block_length.h"
#include "pin_defaults.h"

namespace lv2 {

namespace {

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The pin's sample for a value in volts: 1.0 stands for 10 V, divided in double, unclamped.
float sampleOf(float volts) {
    // For example, 5 V gives 0.5 and -10 V gives -1.0.
    return static_cast<float>(static_cast<double>(volts) / 10.0);
}

}  // namespace

std::unique_ptr<Adapter> Adapter::create(MakeModuleEntry makeModule, bool cvPorts,
                                         double sampleRate, const LV2_Feature* const* features) {
    std::unique_ptr<Adapter> adapter(
        new Adapter(makeModule, static_cast<float>(sampleRate), offeredBlockLength(features)));
    if (!adapter->makeInstance()) {
        return nullptr;
    }
    const auto plan = planPorts(adapter->module->pins(), cvPorts);
    const auto frames = static_cast<std::size_t>(adapter->blockLength);
    adapter->ownBuffers.resize(plan.size());
    adapter->connected.assign(plan.size(), nullptr);
    for (uint32_t p = 0; p < plan.size(); ++p) {
        const PortPlan& port = plan[p];
        auto& own = adapter->ownBuffers[p];
        // Choice controls and sound inputs get no buffer: choices are written to the pin's
        // variable, and sound is read in place from the host.
        if (port.kind == PortKind::Volts || port.kind == PortKind::CV || port.output) {
            own.assign(frames, 0.0f);
        }
        const auto value = static_cast<float>(port.defaultValue);
        if (port.output) {
            adapter->outputs.push_back({p, port.pin, own.data()});
        } else if (port.kind == PortKind::Audio) {
            adapter->soundInputs.push_back({p, port.pin, nullptr, 0.0f});
        } else if (port.kind == PortKind::CV) {
            adapter->cvInputs.push_back({p, port.pin, own.data(), sampleOf(value)});
        } else {
            adapter->controls.push_back({p, port.pin, port.kind == PortKind::Choice, value,
                                         static_cast<float>(port.minimum),
                                         static_cast<float>(port.maximum),
                                         own.empty() ? nullptr : own.data()});
        }
    }
    adapter->controlOfPort.assign(plan.size(), -1);
    adapter->watch.reserve(adapter->controls.size());
    // No port is connected yet, so every control is watched at its default until connectPort moves
    // it.
    for (std::size_t c = 0; c < adapter->controls.size(); ++c) {
        adapter->controlOfPort[adapter->controls[c].port] = static_cast<int32_t>(c);
        adapter->watch.setAddress(c, &adapter->controls[c].defaultValue);
    }
    adapter->hasInputs = !adapter->soundInputs.empty() || !adapter->cvInputs.empty();
    adapter->connectOwnBuffers();
    adapter->silence.assign(frames, 0.0f);
    return adapter;
}

Adapter::Adapter(MakeModuleEntry makeModule, float sampleRate, int32_t blockLength)
    : makeModule(makeModule), sampleRate(sampleRate), blockLength(blockLength) {}

bool Adapter::makeInstance() {
    module = std::make_unique<host::ModuleHost>();
    if (module->make(makeModule) != host::ModuleHost::Made::Yes) {
        module.reset();
        return false;
    }
    module->describePins();
    module->setSampleRate(sampleRate);
    module->setBlockSize(blockLength);
    return true;
}

void Adapter::connectOwnBuffers() {
    for (const auto& control : controls) {
        if (control.pinBuffer != nullptr) {
            module->connect(control.pin, control.pinBuffer);
        }
    }
    for (const auto& input : cvInputs) {
        module->connect(input.pin, input.pinBuffer);
    }
    for (const auto& input : soundInputs) {
        module->connect(input.pin, silence.data());
    }
    for (const auto& output : outputs) {
        module->connect(output.pin, output.pinBuffer);
    }
}

void Adapter::connectPort(uint32_t port, void* data) {
    if (port < connected.size()) {
        connected[port] = static_cast<float*>(data);
        // Ports that are not controls hold -1 here. A control that is disconnected again goes back
        // to being read from its default.
        if (const int32_t c = controlOfPort[port]; c >= 0) {
            watch.setAddress(c, data != nullptr ? connected[port] : &controls[c].defaultValue);
        }
    }
}

float Adapter::controlValue(const Control& control) const {
    const float* data = connected[control.port];
    const float value = data != nullptr ? *data : control.defaultValue;
    // Finite values pass unclamped; a level of NaN or infinity would only turn the output into
    // NaN or infinity, which no host should have to receive.
    if (std::isnan(value)) {
        return control.defaultValue;
    }
    // An infinite choice value is passed on unchanged for nearestChoice to place. For volts, +inf
    // with a maximum of 10 gives 10.
    if (std::isinf(value) && !control.choice) {
        return value > 0.0f ? control.maximum : control.minimum;
    }
    return value;
}

void Adapter::activate() {
    if (opened) {
        // LV2 asks for a reset of all history: the next activation gets a fresh module.
        module.reset();
        if (!makeInstance()) {
            // Without an instance the plug-in stays inactive, and run writes silence.
            active = false;
            return;
        }
        connectOwnBuffers();
    }
    clock = 0;
    module->setSampleClock(0);
    for (auto& output : outputs) {
        std::fill_n(output.pinBuffer, blockLength, 0.0f);
    }
    for (auto& input : cvInputs) {
        std::fill_n(input.pinBuffer, blockLength, input.defaultSample);
    }
    for (std::size_t c = 0; c < controls.size(); ++c) {
        Control& control = controls[c];
        // Marks the current raw bits as seen, so the first run after activate does not announce
        // the values the module opens with.
        watch.see(c, watch.current(c));
        const float value = controlValue(control);
        control.lastBits = bitsOf(value);
        if (control.choice) {
            control.value = host::nearestChoice(module->pins()[control.pin], value);
            module->writeEnum(control.pin, control.value);
        } else {
            std::fill_n(control.pinBuffer, blockLength, sampleOf(value));
        }
    }
    // The module is opened only after every pin holds its starting value, so it starts from the
    // host's controls rather than its defaults.
    module->open();
    host::announceChangedEnums(*module, 0);
    opened = true;
    active = true;
}

void Adapter::takeControls() {
    module->setSampleClock(static_cast<int32_t>(clock));
    for (std::size_t c = 0; c < controls.size(); ++c) {
        const uint32_t raw = watch.current(c);
        // There are two filters: first the raw bits must differ from those last seen, then the
        // cleaned value must differ. A change from one NaN to another passes the first but not the
        // second, since both read as the default.
        if (raw == watch.seen(c)) {
            continue;
        }
        watch.see(c, raw);
        Control& control = controls[c];
        const float value = controlValue(control);
        const uint32_t bits = bitsOf(value);
        if (bits == control.lastBits) {
            continue;
        }
        control.lastBits = bits;
        if (control.choice) {
            const int16_t choice = host::nearestChoice(module->pins()[control.pin], value);
            // A new value that rounds to the same choice is not announced.
            if (choice == control.value) {
                continue;
            }
            control.value = choice;
            module->writeEnum(control.pin, choice);
        } else {
            std::fill_n(control.pinBuffer, blockLength, sampleOf(value));
        }
        // The update is stamped at the current clock, which is where the block about to run
        // starts.
        module->sendPinStatus(control.pin, PinStatus::OneOff, static_cast<int32_t>(clock));
    }
}

void Adapter::silenceOutputs(uint32_t from, uint32_t frames) {
    for (const auto& output : outputs) {
        if (float* data = connected[output.port]) {
            std::fill_n(data + from, frames, 0.0f);
        }
    }
}

void Adapter::takeInputs(uint32_t from, uint32_t frames) {
    for (const auto& input : soundInputs) {
        const float* data = connected[input.port];
        // The pin is reconnected every block because it must point at this block's offset within
        // the host's buffer.
        module->connect(input.pin,
                        data != nullptr ? const_cast<float*>(data) + from : silence.data());
    }
    for (const auto& input : cvInputs) {
        if (const float* data = connected[input.port]) {
            for (uint32_t i = 0; i < frames; ++i) {
                // CV samples are converted into the pin's own buffer, since CV ports carry volts
                // and pins carry v / 10.
                input.pinBuffer[i] = sampleOf(data[from + i]);
            }
        } else {
            std::fill_n(input.pinBuffer, frames, input.defaultSample);
        }
    }
}

void Adapter::run(uint32_t frames) {
    if (frames == 0) {
        return;
    }
    if (!active) {
        silenceOutputs(0, frames);
        return;
    }
    // Controls are taken once per run, so every block of a long run sees the same values.
    if (watch.anyChanged()) {
        takeControls();
    }
    for (uint32_t done = 0; done < frames;) {
        // Own buffers hold blockLength samples, so 10000 frames with a length of 4096 run as 4096,
        // 4096 and 1808.
        const uint32_t n = std::min(frames - done, static_cast<uint32_t>(blockLength));
        runBlock(done, n);
        done += n;
    }
}

void Adapter::runBlock(uint32_t from, uint32_t frames) {
    if (hasInputs) {
        takeInputs(from, frames);
    }
    module->setSampleClock(static_cast<int32_t>(clock));
    // Queued events go out stamped at this block's start, before process is called.
    if (module->queuedEventCount() > 0) {
        module->deliverQueuedEvents(static_cast<int32_t>(clock));
    }
    if (module->sleepRequested()) {
        // Asleep until a control changes: the outputs read as silence meanwhile.
        silenceOutputs(from, frames);
    } else {
        // The module writes from the start of its own buffers, which are then copied to the host
        // at `from`.
        module->process(0, static_cast<int32_t>(frames));
        for (const auto& output : outputs) {
            if (float* data = connected[output.port]) {
                std::copy_n(output.pinBuffer, frames, data + from);
            }
        }
    }
    // The clock advances while the module is asleep too, so stamps stay in step with the host's
    // samples.
    clock += frames;
}

}  // namespace lv2
