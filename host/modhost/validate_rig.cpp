/*
 * Supplies the validator's seeded random numbers and a harness around one prepared HostedModule.
 * The constructor sorts the described pins into audio inputs, audio outputs and enumerated inputs
 * that have choices. The input helpers and the process calls work on those lists. The rig keeps
 * its own sample clock: it hands it to the instance before open, before an enum change and before
 * each process call. Only processBlock moves it on. outputFault and outputs read back the output
 * buffers after a block.
 */
#include "validate_rig.h"

#include <cmath>
#include <cstdio>

namespace modhost {

uint64_t Random::next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Random::uniform() {
    // The top 53 bits scaled by 2^-53 give [0, 1); all ones gives 1 - 2^-53, never 1.
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

float Random::signal() {
    // Maps [0, 1) onto [-1, 1).
    return static_cast<float>(uniform() * 2.0 - 1.0);
}

int32_t Random::below(int32_t count) {
    // Plain modulo; a count of zero or less gives 0 instead of dividing by zero.
    return count <= 0 ? 0 : static_cast<int32_t>(next() % static_cast<uint64_t>(count));
}

ValidateRig::ValidateRig(const host::PluginLibrary& library, float sampleRate, int32_t blockSize)
    : hosted(library) {
    hosted.prepare(sampleRate, blockSize);
    for (const auto& pin : hosted.pins()) {
        // Enumerated inputs with no choices are left out, so randomChoice never picks from an
        // empty list.
        if (pin.isAudio()) {
            (pin.isOutput() ? outputPins : inputs).push_back(pin.index);
        } else if (pin.isEnum() && !pin.isOutput() && !pin.choices.empty()) {
            choices.push_back(pin.index);
        }
    }
}

void ValidateRig::open() {
    // Set before open, so a GetSampleClock request during open answers the rig's current time.
    instance().setSampleClock(static_cast<int32_t>(clock));
    hosted.open();
}

void ValidateRig::exerciseInputs() {
    for (const int32_t pin : inputs) {
        const float value = defaultSample(hosted.pins()[pin]);
        // A default of 0 becomes 0.3, which is 3 V on the scale where 1.0 is 10 V.
        hosted.fill(pin, value != 0.0f ? value : 0.3f, 0, blockSize());
    }
}

void ValidateRig::randomInputs(Random& random) {
    for (const int32_t pin : inputs) {
        float* samples = hosted.buffer(pin);
        // Half the time one value is held for the whole block; otherwise each sample gets its own
        // draw.
        if (random.below(2) == 0) {
            hosted.fill(pin, random.signal(), 0, blockSize());
        } else {
            for (int32_t i = 0; i < blockSize(); ++i) {
                samples[i] = random.signal();
            }
        }
    }
}

void ValidateRig::denormalInputs() {
    for (const int32_t pin : inputs) {
        float* samples = hosted.buffer(pin);
        for (int32_t i = 0; i < blockSize(); ++i) {
            // Denormals of both signs and many sizes, none of them zero.
            samples[i] = (i % 2 == 0 ? 1.0f : -1.0f) * 1.0e-39f * static_cast<float>(1 + i % 97);
        }
    }
}

void ValidateRig::randomChoice(Random& random) {
    if (choices.empty()) {
        return;
    }
    // First a pin, then one of its choices, each picked uniformly.
    const int32_t pin = choices[random.below(static_cast<int32_t>(choices.size()))];
    const auto& options = hosted.pins()[pin].choices;
    const auto& choice = options[random.below(static_cast<int32_t>(options.size()))];
    instance().setSampleClock(static_cast<int32_t>(clock));
    // The change is stamped with the current clock, which stays put until the next processBlock.
    hosted.changeEnum(pin, static_cast<int16_t>(choice.value), static_cast<int32_t>(clock));
}

void ValidateRig::process(int32_t offset, int32_t frames) {
    // With an offset, GetSampleClock answers clock + offset. The clock itself is not moved, so a
    // block split into several calls needs processBlock or its own bookkeeping to advance.
    instance().setSampleClock(static_cast<int32_t>(clock + offset));
    instance().process(offset, frames);
}

void ValidateRig::processBlock() {
    process(0, blockSize());
    clock += blockSize();
}

std::string ValidateRig::outputFault(int32_t frames, bool denormalsAllowed) const {
    for (const int32_t pin : outputPins) {
        const float* samples = hosted.buffer(pin);
        for (int32_t i = 0; i < frames; ++i) {
            const float sample = samples[i];
            // NaN is tested first; subnormals count as faults only when denormalsAllowed is false.
            const char* fault = std::isnan(sample)   ? "NaN"
                                : std::isinf(sample) ? "an infinity"
                                : (!denormalsAllowed && std::fpclassify(sample) == FP_SUBNORMAL)
                                    ? "a denormal"
                                    : nullptr;
            if (fault != nullptr) {
                char where[64];
                std::snprintf(where, sizeof where, " (%g) at sample %d of ",
                              static_cast<double>(sample), i);
                // A NaN message omits the value; others show it, e.g. "an infinity (inf) at sample
                // 5 of " and the quoted pin name.
                return std::string(fault) +
                       (std::isnan(sample) ? std::string(" at sample ") + std::to_string(i) + " of "
                                           : std::string(where)) +
                       pinName(pin);
            }
        }
    }
    return {};
}

std::vector<float> ValidateRig::outputs() const {
    std::vector<float> all;
    for (const int32_t pin : outputPins) {
        const float* samples = hosted.buffer(pin);
        // Each output contributes blockSize samples, in the order the pins were found.
        all.insert(all.end(), samples, samples + blockSize());
    }
    return all;
}

}  // namespace modhost
