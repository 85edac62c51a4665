// A test hook, not part of the plug-in's interface: a build with OSCILLATOR_STATE_REPORT (the
// tests' `module_inspect`) answers HostMessage with value StateReportMessage, index
// sizeof(OscillatorStateReport) and ptr an OscillatorStateReport by copying its private state
// there, so that tests read it by name instead of by the order of the instance's members. The
// shipped plug-in ignores the message, as every HostMessage.
#pragma once

#include <cstdint>

struct OscillatorStateReport {
    int32_t reported;  // set to 1 by the module
    int32_t tableShift;
    const float* table;
    uint32_t phase[16];
    float frequency;
    float harmonicAmp[7];
    int32_t silenceLeft;
};

constexpr int32_t StateReportMessage = 0x53544154;
