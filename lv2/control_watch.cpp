/*
 * Groups the watched control addresses into evenly stepped runs and compares each value's bits
 * with those last seen. The widest compare path that the build and processor allow is picked once,
 * at load. group() rebuilds the runs whenever reserve or setAddress flagged a regroup. anyChanged
 * reads every group in one pass but leaves the seen bits alone; recording new bits is left to
 * see().
 */
#include "control_watch.h"

#include <cstring>

#include "packed_compare.h"
#include "vector_lanes.h"

namespace lv2 {

namespace {

// Bits are compared, not floats: a NaN equals itself here, and 0.0 differs from -0.0.
uint32_t bitsAt(uintptr_t address) {
    uint32_t bits;
    std::memcpy(&bits, reinterpret_cast<const void*>(address), sizeof bits);
    return bits;
}

uint32_t bitsAt(const float* value) {
    return bitsAt(reinterpret_cast<uintptr_t>(value));
}

uint32_t steppedDifference(uintptr_t start, intptr_t step, const uint32_t* seen, uint32_t count) {
    uint32_t difference = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Differences are OR-ed together, so the loop reads each control without a branch; any
        // nonzero bit means a change.
        difference |=
            bitsAt(start + static_cast<uintptr_t>(step * static_cast<intptr_t>(i))) ^ seen[i];
    }
    return difference;
}

#if !defined(MODULES_PATH_SSE2)
// Floats side by side, on processors without a vector path.
bool plainBitsDiffer(const float* values, const uint32_t* seen, uint32_t count) {
    return steppedDifference(reinterpret_cast<uintptr_t>(values), sizeof(float), seen, count) != 0;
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

}  // namespace

void ControlWatch::reserve(std::size_t controls) {
    addresses.assign(controls, nullptr);
    seenBits.assign(controls, 0);
    packed.resize(controls);
    stepped.resize(controls);
    singles.resize(controls);
    packedCount = 0;
    steppedCount = 0;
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
    return bitsAt(addresses[control]);
}

void ControlWatch::group() {
    const auto at = [this](std::size_t c) { return reinterpret_cast<uintptr_t>(addresses[c]); };
    const std::size_t count = addresses.size();
    packedCount = 0;
    steppedCount = 0;
    singleCount = 0;
    for (std::size_t c = 0; c < count;) {
        uint32_t length = 1;
        intptr_t step = 0;
        if (c + 1 < count) {
            // Differences are taken as unsigned and then cast, so a run may step backwards or by
            // more than one float.
            step = static_cast<intptr_t>(at(c + 1) - at(c));
            while (c + length < count &&
                   static_cast<intptr_t>(at(c + length) - at(c + length - 1)) == step) {
                ++length;
            }
        }
        const uint32_t* seen = seenBits.data() + c;
        // A short run is dropped: only its first control becomes a single, and the search starts
        // again at the next one. With addresses 0x100, 0x104, 0x108, 0x10C, 0x200, the first four
        // form a packed run and the last is a single.
        if (length < MinRun) {
            singles[singleCount++] = {addresses[c], seen};
            length = 1;
        } else if (step == sizeof(float)) {
            packed[packedCount++] = {addresses[c], seen, length};
        } else {
            stepped[steppedCount++] = {at(c), step, seen, length};
        }
        c += length;
    }
    regroup = false;
}

bool ControlWatch::anyChanged() {
    if (regroup) {
        group();
    }
    bool differ = false;
    // Every group is read, even after a difference has been found.
    for (std::size_t p = 0; p < packedCount; ++p) {
        differ |= packedBitsDiffer(packed[p].values, packed[p].seen, packed[p].count);
    }
    uint32_t difference = 0;
    for (std::size_t r = 0; r < steppedCount; ++r) {
        const Stepped& run = stepped[r];
        difference |= steppedDifference(run.start, run.step, run.seen, run.count);
    }
    for (std::size_t s = 0; s < singleCount; ++s) {
        difference |= bitsAt(singles[s].value) ^ *singles[s].seen;
    }
    return differ || difference != 0;
}

}  // namespace lv2
