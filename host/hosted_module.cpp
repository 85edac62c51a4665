/*
 * Hosts one module instance, either as a lean ModuleHost or as a recording ModuleInstance, and
 * owns a guarded sample buffer for each audio pin. The constructor makes and describes the
 * instance. preparePins or prepare then sizes the buffers from pins(), connects them and writes
 * defaults, all before open. Later changes write into a buffer or enum variable and announce it
 * with a OneOff status, and guardsIntact afterwards reports any write past a block's edges.
 */
#include "hosted_module.h"

#include <cstring>
#include <stdexcept>

#include "text_helpers.h"

namespace host {

namespace {

// Both the writer and isGuard copy through memcpy, so the exact bit pattern is kept and compared,
// not a float value.
constexpr uint32_t GuardBits = 0x7FA5A5A5u;

float guardValue() {
    float value;
    std::memcpy(&value, &GuardBits, sizeof value);
    return value;
}

}  // namespace

bool isGuard(float sample) {
    uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    return bits == GuardBits;
}

HostedModule::HostedModule(const PluginLibrary& library, Recording recordingWanted) {
    std::string error;
    if (recordingWanted == Recording::On) {
        auto recorded = ModuleInstance::create(library, error);
        // recording aliases the object that moduleHost owns from the next line on, so it lives
        // exactly as long as moduleHost; it is null when create fails.
        recording = recorded.get();
        moduleHost = std::move(recorded);
    } else {
        moduleHost = std::make_unique<ModuleHost>();
        if (!makeFrom(library, *moduleHost, error)) {
            moduleHost.reset();
        }
    }
    // Either branch leaves moduleHost null on failure, with error holding the reason.
    if (!moduleHost) {
        throw std::runtime_error(error);
    }
    moduleHost->describePins();
}

void HostedModule::preparePins(int32_t count) {
    frames = count;
    buffers.assign(pins().size(), {});
    for (const auto& pin : pins()) {
        if (pin.isAudio()) {
            auto& storage = buffers[pin.index];
            // Every slot starts as the guard: for count 64 the vector holds 96 samples, buffer()
            // points at index 16, the block is 16 to 79, and 16 guards sit on each side.
            storage.assign(static_cast<std::size_t>(count) + 2 * GuardSamples, guardValue());
            // Only the block itself is overwritten; outputs get zero and inputs get their default
            // sample.
            fill(pin.index, pin.isOutput() ? 0.0f : defaultSample(pin), 0, count);
            moduleHost->connect(pin.index, buffer(pin.index));
        } else if (pin.isEnum()) {
            writeEnum(pin.index, defaultChoice(pin));
        }
    }
}

void HostedModule::prepare(float sampleRate, int32_t blockSize) {
    preparePins(blockSize);
    moduleHost->setSampleRate(sampleRate);
    moduleHost->setBlockSize(blockSize);
}

void HostedModule::open() {
    moduleHost->open();
}

void HostedModule::fill(int32_t pin, float value, int32_t from, int32_t to) {
    float* samples = buffer(pin);
    for (int32_t i = from; i < to; ++i) {
        samples[i] = value;
    }
}

void HostedModule::writeEnum(int32_t pin, int16_t value) {
    moduleHost->writeEnum(pin, value);
}

void HostedModule::changeAudio(int32_t pin, float value, int32_t from, int32_t time) {
    // Fills from `from` to the end of the prepared block, so the new value holds for the rest of
    // the block.
    fill(pin, value, from, frames);
    moduleHost->sendPinStatus(pin, PinStatus::OneOff, time);
}

void HostedModule::changeEnum(int32_t pin, int16_t value, int32_t time) {
    writeEnum(pin, value);
    moduleHost->sendPinStatus(pin, PinStatus::OneOff, time);
}

bool HostedModule::guardsIntact(std::string& where) const {
    for (const auto& pin : pins()) {
        const auto& storage = buffers[pin.index];
        if (storage.empty()) {
            continue;
        }
        // Compares both guard zones of each audio buffer; non-audio pins have empty storage and
        // were skipped above.
        for (int32_t i = 0; i < GuardSamples; ++i) {
            if (!isGuard(storage[i]) || !isGuard(storage[storage.size() - 1 - i])) {
                where = quoted(pin.name);
                return false;
            }
        }
    }
    return true;
}

}  // namespace host
