// The test builds' state report (state_report.h).
#include "state_report.h"

#include <algorithm>

#include "additive_oscillator.h"

// Answers the test hook's host message by copying the oscillator's private state into the caller's
// report; the asserts tie the report's fixed arrays to PartialCount and MaxHarmonics, so both
// copies fit exactly.
static_assert(sizeof(OscillatorStateReport::phase) == sizeof(uint32_t) * PartialCount);
static_assert(sizeof(OscillatorStateReport::harmonicAmp) == sizeof(float) * MaxHarmonics);

void AdditiveOscillator::onHostMessage(int32_t value, int32_t index, void* ptr) {
    // On any mismatch the report is left untouched, so reported keeps whatever the caller set.
    if (value != StateReportMessage ||
        index != static_cast<int32_t>(sizeof(OscillatorStateReport)) || ptr == nullptr) {
        return;
    }
    OscillatorStateReport& report = *static_cast<OscillatorStateReport*>(ptr);
    report.reported = 1;
    report.tableShift = tableShift;
    report.table = table;
    std::copy(phase, phase + PartialCount, report.phase);
    report.frequency = frequency;
    std::copy(harmonicAmp, harmonicAmp + MaxHarmonics, report.harmonicAmp);
    report.silenceLeft = silenceLeft;
}
