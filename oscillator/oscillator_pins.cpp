// The oscillator's pin list, one row per pin in the host's numbering: the descriptor's texts and
// the field that holds the pin's value. Audio defaults and ranges are in volts; ratio pin k
// defaults to ratio k, the harmonic series.
#include "additive_oscillator.h"

#include <iterator>

#include "pin_table.h"

namespace {

using Osc = AdditiveOscillator;
// Short names so that each row of the table fits on one line.
constexpr PinDirection In = PinDirection::In;
constexpr PinDirection Out = PinDirection::Out;
constexpr PinDirection InSetting = PinDirection::InSetting;
constexpr PinDataType Audio = PinDataType::Audio;
constexpr PinDataType Enum = PinDataType::Enum;
// Read by the port plan as lowest 1 and highest 256, so every ratio port spans 1 to 256.
constexpr const char* RatioRange = "256,1,256,1";

}  // namespace

// Rows must stand in OscillatorPin order; the columns are name, direction, data type, default
// text, range or choice text, and the field binding. In the LV2 port plan Output is the only sound
// pin, while Pitch, an Audio input not named "Input", becomes a volt port spanning 0 to 10 V, and
// "Scale" spans 0 to 4 V with default 1. The "Table Size" default 12 matches its 4096=12 entry,
// and the "HrmAmps" default 1 matches HarmonicLawInverse.
const PinRow<AdditiveOscillator> AdditiveOscillator::pinTable[] = {
    {"Pitch", In, Audio, "0", nullptr, pinField<&Osc::pitchIn>},
    {"Output", Out, Audio, nullptr, nullptr, pinField<&Osc::output>},
    {"Lv1", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 0>},
    {"Lv2", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 1>},
    {"Lv3", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 2>},
    {"Lv4", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 3>},
    {"Lv5", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 4>},
    {"Lv6", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 5>},
    {"Lv7", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 6>},
    {"Lv8", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 7>},
    {"Lv9", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 8>},
    {"Lv10", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 9>},
    {"Lv11", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 10>},
    {"Lv12", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 11>},
    {"Lv13", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 12>},
    {"Lv14", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 13>},
    {"Lv15", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 14>},
    {"Lv16", In, Audio, "0", nullptr, pinElement<&Osc::levelIn, 15>},
    {"R1", In, Audio, "1", RatioRange, pinElement<&Osc::ratioIn, 0>},
    {"R2", In, Audio, "2", RatioRange, pinElement<&Osc::ratioIn, 1>},
    {"R3", In, Audio, "3", RatioRange, pinElement<&Osc::ratioIn, 2>},
    {"R4", In, Audio, "4", RatioRange, pinElement<&Osc::ratioIn, 3>},
    {"R5", In, Audio, "5", RatioRange, pinElement<&Osc::ratioIn, 4>},
    {"R6", In, Audio, "6", RatioRange, pinElement<&Osc::ratioIn, 5>},
    {"R7", In, Audio, "7", RatioRange, pinElement<&Osc::ratioIn, 6>},
    {"R8", In, Audio, "8", RatioRange, pinElement<&Osc::ratioIn, 7>},
    {"R9", In, Audio, "9", RatioRange, pinElement<&Osc::ratioIn, 8>},
    {"R10", In, Audio, "10", RatioRange, pinElement<&Osc::ratioIn, 9>},
    {"R11", In, Audio, "11", RatioRange, pinElement<&Osc::ratioIn, 10>},
    {"R12", In, Audio, "12", RatioRange, pinElement<&Osc::ratioIn, 11>},
    {"R13", In, Audio, "13", RatioRange, pinElement<&Osc::ratioIn, 12>},
    {"R14", In, Audio, "14", RatioRange, pinElement<&Osc::ratioIn, 13>},
    {"R15", In, Audio, "15", RatioRange, pinElement<&Osc::ratioIn, 14>},
    {"R16", In, Audio, "16", RatioRange, pinElement<&Osc::ratioIn, 15>},
    {"Scale", In, Audio, "1", "4,0,4,0", pinField<&Osc::scaleIn>},
    {"Spacing", In, Enum, "0", "Equidistant, Custom", pinField<&Osc::spacing>},
    {"Harmonics", In, Enum, "0", "None, 1, 2, 3, 4, 5, 6, 7", pinField<&Osc::harmonics>},
    {"HrmAmps", In, Enum, "1", "Equal, 1/H, 1/HH, 1/HHH", pinField<&Osc::harmonicLaw>},
    {"Table Size", In, Enum, "12",
     "32=5, 64=6, 128=7, 256=8, 512=9, 1024=10, 2048=11, 4096=12, 8192=13, 16384=14",
     pinField<&Osc::tableBits>},
    {"Active", In, Enum, "0", "On, Off", pinField<&Osc::active>},
    {"Freq Mode", InSetting, Enum, "0", "1 Volt/Octave,1 Volt/kHz", pinField<&Osc::freqMode>},
};

bool AdditiveOscillator::getPinProperties(int32_t index, PinDescriptor& descriptor) {
    // Counts rows only; a row moved out of place still compiles, so the order must be kept by
    // hand.
    static_assert(std::size(pinTable) == PinCount, "one row for every pin number");
    return describePin(pinTable, *this, index, descriptor);
}
