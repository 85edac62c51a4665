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
    // Controls [first, first + count) at start, start + step, ... (addresses as integers: the
    // values may lie in different objects of the host's).
    struct Run {
        uintptr_t start;
        intptr_t step;
        uint32_t first;
        uint32_t count;
    };
    // The bits by which a control's value differs from those last seen.
    uint32_t changedBits(uint32_t control) const;
    void group();

    std::vector<const float*> addresses;  // by control
    std::vector<uint32_t> seenBits;       // by control
    std::vector<Run> runs;                // room for one per control; runCount in use
    std::vector<uint32_t> singles;        // the controls outside runs; singleCount in use
    std::size_t runCount = 0;
    std::size_t singleCount = 0;
    bool regroup = true;
};

}  // namespace lv2
