// Cloister: twelve parallel feedback combs fed with the same input, their taps summed with a fixed
// gain and shaped by a second-order low-pass. "Size" sets the comb feedback and "Damp" the cutoff,
// both read at the first sample of each call. The reverb works only while its input or its
// previous output is non-zero and freezes otherwise.
#pragma once

#include <cstdint>

#include "audio_module.h"
#include "pin_table.h"
#include "reverb_constants.h"
#include "reverb_pins.h"

class CombReverb : public AudioModule {
  public:
    // Leaves every field below unset: the host writes the pin fields, open sets the rest.
    using AudioModule::AudioModule;

    static bool properties(ModuleDescriptor& descriptor);

    void onPinStatus(Pin& pin) override;
    void open() override;
    // From pinTable (reverb_pins.cpp).
    bool getPinProperties(int32_t index, PinDescriptor& descriptor) override;

  private:
    static const PinRow<CombReverb> pinTable[];

    // The process function (process_reverb.cpp).
    static void MODULE_CALL processReverb(void* object, int32_t bufferOffset, int32_t sampleFrames);

    // Cutoff and coefficients for one call (low_pass.cpp).
    void setUpLowPass(float damp);

    // The pins' sample buffers, written by the host.
    float* input;
    float* sizeIn;
    float* dampIn;
    float* output;

    float combLines[COMB_COUNT][COMB_CAPACITY];
    int16_t combPos[COMB_COUNT];  // next slot of each line, 0 .. COMB_LENGTHS[k] - 1

    float cutoff;  // Hz
    float resonance;
    float cotangent;
    float a1, a2, a3;  // of x(n), x(n-1), x(n-2)
    float b1, b2;      // of y(n-1), y(n-2)
    float x0, x1, x2;
    float y1, y2;  // before the denormal guard

    float openRate;  // the sample rate at the last open; the cutoff follows it, not later rates
    float cutoffCeiling;  // openRate * CeilingFraction
    float mix;            // the last scaled tap sum
    float heldOutput;     // the last output, after the guard; repeated on skipped samples
};
