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
    for (const auto& plan : planPorts(adapter->module->pins(), cvPorts)) {
        Port port;
        port.plan = plan;
        if (plan.kind == PortKind::Volts || plan.kind == PortKind::CV ||
            (plan.kind == PortKind::Audio && plan.output)) {
            port.buffer.assign(static_cast<std::size_t>(adapter->blockLength), 0.0f);
        }
        adapter->ports.push_back(std::move(port));
    }
    for (auto& port : adapter->ports) {
        if (!port.buffer.empty()) {
            adapter->module->connect(port.plan.pin, port.buffer.data());
        }
    }
    adapter->silence.assign(static_cast<std::size_t>(adapter->blockLength), 0.0f);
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

void Adapter::connectPort(uint32_t port, void* data) {
    if (port < ports.size()) {
        ports[port].data = static_cast<float*>(data);
    }
}

float Adapter::controlValue(const Port& port) const {
    const float value =
        port.data != nullptr ? *port.data : static_cast<float>(port.plan.defaultValue);
    // Finite values pass unclamped; a level of NaN or infinity would only turn the output into
    // NaN or infinity, which no host should have to receive.
    if (std::isnan(value)) {
        return static_cast<float>(port.plan.defaultValue);
    }
    if (std::isinf(value) && port.plan.kind == PortKind::Volts) {
        return static_cast<float>(value > 0.0f ? port.plan.maximum : port.plan.minimum);
    }
    return value;
}

int16_t Adapter::snappedChoice(const Port& port, float value) const {
    return host::nearestChoice(module->pins()[port.plan.pin], value);
}

void Adapter::fillVolts(Port& port, float volts) {
    std::fill(port.buffer.begin(), port.buffer.end(), sampleOf(volts));
}

void Adapter::activate() {
    if (opened) {
        // LV2 asks for a reset of all history: the next activation gets a fresh module.
        module.reset();
        if (!makeInstance()) {
            active = false;
            return;
        }
        for (auto& port : ports) {
            if (!port.buffer.empty()) {
                module->connect(port.plan.pin, port.buffer.data());
            }
        }
    }
    clock = 0;
    module->setSampleClock(0);
    for (auto& port : ports) {
        const float value = controlValue(port);
        switch (port.plan.kind) {
            case PortKind::Audio:
                std::fill(port.buffer.begin(), port.buffer.end(), 0.0f);
                break;
            case PortKind::Volts:
                fillVolts(port, value);
                port.lastBits = bitsOf(value);
                break;
            case PortKind::CV:
                fillVolts(port, static_cast<float>(port.plan.defaultValue));
                break;
            case PortKind::Choice:
                port.choice = snappedChoice(port, value);
                port.lastBits = bitsOf(value);
                module->writeEnum(port.plan.pin, port.choice);
                break;
        }
    }
    module->open();
    host::announceChangedEnums(*module, 0);
    opened = true;
    active = true;
}

void Adapter::takeControls() {
    for (auto& port : ports) {
        if (port.plan.kind != PortKind::Volts && port.plan.kind != PortKind::Choice) {
            continue;
        }
        const float value = controlValue(port);
        const uint32_t bits = bitsOf(value);
        if (bits == port.lastBits) {
            continue;
        }
        port.lastBits = bits;
        if (port.plan.kind == PortKind::Volts) {
            fillVolts(port, value);
        } else {
            const int16_t choice = snappedChoice(port, value);
            if (choice == port.choice) {
                continue;
            }
            port.choice = choice;
            module->writeEnum(port.plan.pin, choice);
        }
        module->sendPinStatus(port.plan.pin, PinStatus::OneOff, static_cast<int32_t>(clock));
    }
}

void Adapter::silenceOutputs(uint32_t from, uint32_t frames) {
    for (auto& port : ports) {
        if (port.plan.output && port.data != nullptr) {
            std::fill(port.data + from, port.data + from + frames, 0.0f);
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
    module->setSampleClock(static_cast<int32_t>(clock));
    takeControls();
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, static_cast<uint32_t>(blockLength));
        for (auto& port : ports) {
            if (port.plan.output) {
                continue;
            }
            if (port.plan.kind == PortKind::Audio) {
                module->connect(port.plan.pin,
                                port.data != nullptr ? port.data + done : silence.data());
            } else if (port.plan.kind == PortKind::CV) {
                if (port.data != nullptr) {
                    const float* in = port.data + done;
                    for (uint32_t i = 0; i < n; ++i) {
                        port.buffer[i] = sampleOf(in[i]);
                    }
                } else {
                    std::fill_n(port.buffer.begin(), n,
                                sampleOf(static_cast<float>(port.plan.defaultValue)));
                }
            }
        }
        module->setSampleClock(static_cast<int32_t>(clock));
        module->deliverQueuedEvents(static_cast<int32_t>(clock));
        if (module->sleepRequested()) {
            // Asleep until a control changes: the outputs read as silence meanwhile.
            silenceOutputs(done, n);
        } else {
            module->process(0, static_cast<int32_t>(n));
            for (auto& port : ports) {
                if (port.plan.output && port.data != nullptr) {
                    std::copy_n(port.buffer.begin(), n, port.data + done);
                }
            }
        }
        done += n;
        clock += n;
    }
}

}  // namespace lv2
