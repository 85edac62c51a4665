#include "control_watch.h"

#include <cstring>

#include "packed_compare.h"
#include "vector_lanes.h"

namespace lv2 {

namespace {

uint32_t bitsAt(uintptr_t address) {
    uint32_t bits;
    std::memcpy(&bits, reinterpret_cast<const void*>(address), sizeof bits);
    return bits;
}

#if !defined(MODULES_PATH_SSE2)
// Floats side by side, on processors without a vector path.
bool plainBitsDiffer(const float* values, const uint32_t* seen, uint32_t count) {
    uint32_t difference = 0;
    for (uint32_t i = 0; i < count; ++i) {
        difference |= bitsAt(reinterpret_cast<uintptr_t>(values + i)) ^ seen[i];
    }
    return difference != 0;
}
#endif

using PackedBitsDiffer = bool (*)(const float*, const uint32_t*, uint32_t);

PackedBitsDiffer widestPath() {
#if defined(MODULES_PATH_AVX2)
    if (processorHasAvx2()) {
        return packedBitsDifferAvx2;
    }
#endif
#if defined(MODULES_PATH_SSE2)
    return packedBitsDifferSse2;
#else
    return plainBitsDiffer;
#endif
}

// Chosen once, when the library loads.
const PackedBitsDiffer packedBitsDiffer = widestPath();

uint32_t steppedDifference(uintptr_t start, intptr_t step, const uint32_t* seen, uint32_t count) {
    uint32_t difference = 0;
    for (uint32_t i = 0; i < count; ++i) {
        difference |=
            bitsAt(start + static_cast<uintptr_t>(step * static_cast<intptr_t>(i))) ^ seen[i];
    }
    return difference;
}

}  // namespace

uint32_t ControlWatch::changedBits(uint32_t control) const {
    return current(control) ^ seenBits[control];
}

void ControlWatch::reserve(std::size_t controls) {
    addresses.assign(controls, nullptr);
    seenBits.assign(controls, 0);
    runs.resize(controls);
    singles.resize(controls);
    runCount = 0;
    singleCount = 0;
    regroup = true;
}

void ControlWatch::setAddress(std::size_t control, const float* value) {
    if (addresses[control] != value) {
        addresses[control] = value;
        regroup = true;
    }
}

uint32_t ControlWatch::current(std::size_t control) const {
    return bitsAt(reinterpret_cast<uintptr_t>(addresses[control]));
}

void ControlWatch::group() {
    const auto at = [this](std::size_t c) { return reinterpret_cast<uintptr_t>(addresses[c]); };
    const std::size_t count = addresses.size();
    runCount = 0;
    singleCount = 0;
    for (std::size_t c = 0; c < count;) {
        uint32_t length = 1;
        intptr_t step = 0;
        if (c + 1 < count) {
            step = static_cast<intptr_t>(at(c + 1) - at(c));
            while (c + length < count &&
                   static_cast<intptr_t>(at(c + length) - at(c + length - 1)) == step) {
                ++length;
            }
        }
        if (length >= MinRun) {
            runs[runCount++] = {at(c), step, static_cast<uint32_t>(c), length};
            c += length;
        } else {
            singles[singleCount++] = static_cast<uint32_t>(c);
            ++c;
        }
    }
    regroup = false;
}

bool ControlWatch::anyChanged() {
    if (regroup) {
        group();
    }
    uint32_t difference = 0;
    for (std::size_t r = 0; r < runCount; ++r) {
        const Run& run = runs[r];
        const uint32_t* seen = seenBits.data() + run.first;
        if (run.step == sizeof(float)) {
            difference |=
                packedBitsDiffer(reinterpret_cast<const float*>(run.start), seen, run.count) ? 1u
                                                                                             : 0u;
        } else {
            difference |= steppedDifference(run.start, run.step, seen, run.count);
        }
    }
    // Four chains, so that reading one value need not wait for the one before.
    uint32_t chains[4] = {difference, 0, 0, 0};
    std::size_t s = 0;
    for (; s + 4 <= singleCount; s += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            chains[k] |= changedBits(singles[s + k]);
        }
    }
    for (; s < singleCount; ++s) {
        chains[0] |= changedBits(singles[s]);
    }
    return (chains[0] | chains[1] | chains[2] | chains[3]) != 0;
}

}  // namespace lv2
