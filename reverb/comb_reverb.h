// Cloister: twelve parallel feedback combs fed with the same input, their taps summed with a fixed
// gain and shaped by a second-order low-pass. "Size" sets the comb feedback and "Damp" the cutoff,
// both read at the first sample of each call. The reverb works only while its input or its
// previous output is non-zero and freezes otherwise.
#pragma once

#include <cstdint>

#include "audio_module.h"
#include "reverb_state.h"

enum ReverbPin : int32_t { PinInput, PinSize, PinDamp, PinOutput, ReverbPinCount };

class CombReverb : public AudioModule {
  public:
    // Leaves every field below unset: the host writes the pin fields, open sets the rest.
    using AudioModule::AudioModule;

    static bool properties(ModuleDescriptor& descriptor);

    void onPinStatus(Pin& pin) override;
    void open() override;
    bool getPinProperties(int32_t index, PinDescriptor& descriptor) override;

  private:
    // The process function (process_reverb.cpp).
    static void MODULE_CALL processReverb(void* object, int32_t bufferOffset, int32_t sampleFrames);

    // Cutoff and coefficients for one call (low_pass.cpp).
    void setUpLowPass(float damp);
    // The coefficients for an angle of pi * cutoff / rate.
    void setCoefficients(double angle);

    // The pins' sample buffers, written by the host.
    float* input;
    float* sizeIn;
    float* dampIn;
    float* output;

    reverb::ReverbState state;  // lines, positions, filter coefficients and history

    float cutoff;  // Hz
    float resonance;
    float cotangent;

    float openRate;  // the sample rate at the last open; the cutoff follows it, not later rates
    float cutoffCeiling;  // openRate * CeilingFraction
};
