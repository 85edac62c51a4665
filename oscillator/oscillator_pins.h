// The oscillator's pins by index, as the host numbers them, and the values its Enum pins carry.
#pragma once

#include <cstdint>

#include "module_interface.h"

constexpr int32_t PartialCount = 16;

enum OscillatorPin : int32_t {
    PinPitch,
    PinOutput,
    PinLevel1,                             // "Lv1" .. "Lv16"
    PinRatio1 = PinLevel1 + PartialCount,  // "R1" .. "R16"
    PinScale = PinRatio1 + PartialCount,
    PinSpacing,
    PinHarmonics,
    PinHrmAmps,
    PinTableSize,
    PinActive,
    PinFreqMode,
    PinCount
};
static_assert(PinScale == 34 && PinFreqMode == 40 && PinCount == 41, "the host's pin numbers");

// "Spacing": any value other than Equidistant means Custom.
enum SpacingValue : int16_t { SpacingEquidistant = 0, SpacingCustom = 1 };
// "Freq Mode": any value other than VoltPerOctave means the linear law.
enum FreqModeValue : int16_t { FreqModeVoltPerOctave = 0, FreqModeVoltPerKiloHertz = 1 };
// "Active": only Off silences.
enum ActiveValue : int16_t { ActiveOn = 0, ActiveOff = 1 };
// "HrmAmps": any value above InverseSquare takes the cubic law.
enum HarmonicLaw : int16_t {
    HarmonicLawEqual = 0,
    HarmonicLawInverse = 1,
    HarmonicLawInverseSquare = 2,
    HarmonicLawInverseCube = 3
};
