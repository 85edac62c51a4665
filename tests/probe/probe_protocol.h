// What the probe plug-in and its tests agree on.
#pragma once

#include <cstdint>

enum ProbePin : int32_t { ProbePinIn, ProbePinOut, ProbePinMode, ProbePinExtra, ProbePinCount };

// Event kinds of the probe's reports, posted back to the host.
enum class ProbeReport : int32_t {
    PinStatus =
        100,       // param1: pin index, param2: its status during onPinStatus, param3: Mode value
    TimedMessage,  // timeStamp, param1, param2 as onTimedMessage got them
    HostMessage,   // param1: value, param2: index, param3: ptr as onHostMessage got them
    HostNotice,
    Deferred,  // the scheduled call ran
    Closed,
    Destroyed,
    Answer  // the result of a command
};

// HostMessage values (the message's index is the command's argument). They start far from the
// small numbers a test sends to see the message's arguments arrive, which must do nothing.
enum class ProbeCommand : int32_t {
    BindOnes = 1000,
    BindOnesAdjusted,  // processOnes with adjust = index
    BindTwos,
    BindNullAdjusted,  // a null function with adjust = index
    Schedule,          // scheduleCall at time index
    SendNotice,        // pin Out: sendNotice(index, index + 1)
    QueryPin,          // Answer: queryPin of pin index
    CurrentSample,     // Answer: bits of currentSample of pin index, -1.0 without the pin
    PinExists,         // Answer: getPin(index) != null, dataType * 16 + has variable
    PinStatusOf,       // Answer: status of pin index, -1 without the pin
    ReportRate,        // Answer: bits of the sample rate, block size
    RecordAddress      // Answer: 1 when the record names this instance as its object, then
                       // the record's address in param3
};
