#include "oscillator_pins.h"

namespace {

constexpr int32_t In = static_cast<int32_t>(PinDirection::In);
constexpr int32_t Out = static_cast<int32_t>(PinDirection::Out);
// "Freq Mode" declares a direction of its own; the module gives it no meaning, the host reads it.
constexpr int32_t FreqModeDirection = 3;
constexpr int32_t Audio = static_cast<int32_t>(PinDataType::Audio);
constexpr int32_t Enum = static_cast<int32_t>(PinDataType::Enum);

struct PinText {
    const char* name;
    int32_t direction;
    int32_t dataType;
    const char* defaultValue;
    const char* rangeText;
};

const char* const levelNames[PartialCount] = {"Lv1",  "Lv2",  "Lv3",  "Lv4",  "Lv5",  "Lv6",
                                              "Lv7",  "Lv8",  "Lv9",  "Lv10", "Lv11", "Lv12",
                                              "Lv13", "Lv14", "Lv15", "Lv16"};
const char* const ratioNames[PartialCount] = {"R1",  "R2",  "R3",  "R4",  "R5",  "R6",
                                              "R7",  "R8",  "R9",  "R10", "R11", "R12",
                                              "R13", "R14", "R15", "R16"};
// In volts: ratio pin k defaults to ratio k, the harmonic series.
const char* const ratioDefaults[PartialCount] = {"1", "2",  "3",  "4",  "5",  "6",  "7",  "8",
                                                 "9", "10", "11", "12", "13", "14", "15", "16"};

PinText pinText(int32_t index) {
    if (index >= PinLevel1 && index < PinLevel1 + PartialCount) {
        return {levelNames[index - PinLevel1], In, Audio, "0", nullptr};
    }
    if (index >= PinRatio1 && index < PinRatio1 + PartialCount) {
        return {ratioNames[index - PinRatio1], In, Audio, ratioDefaults[index - PinRatio1],
                "256,1,256,1"};
    }
    switch (index) {
        case PinPitch:
            return {"Pitch", In, Audio, "0", nullptr};
        case PinOutput:
            return {"Output", Out, Audio, nullptr, nullptr};
        case PinScale:
            return {"Scale", In, Audio, "1", "4,0,4,0"};
        case PinSpacing:
            return {"Spacing", In, Enum, "0", "Equidistant, Custom"};
        case PinHarmonics:
            return {"Harmonics", In, Enum, "0", "None, 1, 2, 3, 4, 5, 6, 7"};
        case PinHrmAmps:
            return {"HrmAmps", In, Enum, "1", "Equal, 1/H, 1/HH, 1/HHH"};
        case PinTableSize:
            return {"Table Size", In, Enum, "12",
                    "32=5, 64=6, 128=7, 256=8, 512=9, 1024=10, 2048=11, 4096=12, 8192=13, "
                    "16384=14"};
        case PinActive:
            return {"Active", In, Enum, "0", "On, Off"};
        default:  // PinFreqMode
            return {"Freq Mode", FreqModeDirection, Enum, "0", "1 Volt/Octave,1 Volt/kHz"};
    }
}

}  // namespace

bool describeOscillatorPin(int32_t index, PinDescriptor& descriptor) {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(PinCount)) {
        return false;
    }
    const PinText text = pinText(index);
    descriptor.direction = text.direction;
    descriptor.dataType = text.dataType;
    descriptor.name = text.name;
    // Fields the list leaves blank stay as the caller set them.
    if (text.defaultValue != nullptr) {
        descriptor.defaultValue = text.defaultValue;
    }
    if (text.rangeText != nullptr) {
        descriptor.rangeText = text.rangeText;
    }
    return true;
}
