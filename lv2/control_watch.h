// Whether any control port changed since the last run, found in one pass over the host's values.
//
// Hosts keep their control values in arrays: one float per port (Ardour), one float per control
// (ecasound, lv2file), one record per port (jalv), or a single float for all (lv2bench). The watch
// finds runs of at least four controls whose addresses step evenly and reads each run along its
// step, without an address per control; runs of floats side by side are compared a vector at a
// time (packed_compare.h). The controls outside such runs are read through their addresses, one
// by one. Runs are found again in the first check after an address changed; nothing allocates
// after `reserve`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv2 {

class ControlWatch {
  public:
    // Room for `controls` controls; each needs an address before the first check. Allocates.
    void reserve(std::size_t controls);
    // Where the value of `control` is read from now on.
    void setAddress(std::size_t control, const float* value);

    // True when a value's bits differ from those last seen.
    bool anyChanged();
    uint32_t current(std::size_t control) const;
    uint32_t seen(std::size_t control) const { return seenBits[control]; }
    void see(std::size_t control, uint32_t bits) { seenBits[control] = bits; }

  private:
    static constexpr uint32_t MinRun = 4;
    // A run of floats side by side, compared a vector at a time.
    struct Packed {
        const float* values;
        const uint32_t* seen;
        uint32_t count;
    };
    // A run at start, start + step, ... (addresses as integers: the values may lie in different
    // objects of the host's).
    struct Stepped {
        uintptr_t start;
        intptr_t step;
        const uint32_t* seen;
        uint32_t count;
    };
    // A control outside any run.
    struct Single {
        const float* value;
        const uint32_t* seen;
    };
    void group();

    std::vector<const float*> addresses;  // by control
    std::vector<uint32_t> seenBits;       // by control
    // The groups, each with room for one per control; the counts say how many are in use.
    std::vector<Packed> packed;
    std::vector<Stepped> stepped;
    std::vector<Single> singles;
    std::size_t packedCount = 0;
    std::size_t steppedCount = 0;
    std::size_t singleCount = 0;
    bool regroup = true;
};

}  // namespace lv2
