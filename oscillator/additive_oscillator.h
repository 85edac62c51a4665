// Partiola: sixteen sine partials read from one shared wavetable, each with its own level, at
// frequencies that follow one pitch signal.
#pragma once

#include <cstdint>

#include "audio_module.h"
#include "oscillator_pins.h"
#include "pin_table.h"
#include "wavetable.h"

class AdditiveOscillator : public AudioModule {
  public:
    using AudioModule::AudioModule;
    ~AdditiveOscillator() override;

    void onPinStatus(Pin& pin) override;
    void open() override;
    // From pinTable (oscillator_pins.cpp).
    bool getPinProperties(int32_t index, PinDescriptor& descriptor) override;
#ifdef OSCILLATOR_STATE_REPORT
    // The tests' build only (state_report.h).
    void onHostMessage(int32_t value, int32_t index, void* ptr) override;
#endif

  private:
    static void MODULE_CALL processPartials(void* object, int32_t bufferOffset,
                                            int32_t sampleFrames);
    static void MODULE_CALL processSilence(void* object, int32_t bufferOffset,
                                           int32_t sampleFrames);
    void clearOutput(int32_t first, int32_t count);
    void buildTable(int32_t bits, int32_t harmonicCount);
    void setHarmonicAmps(int32_t law);
    void resetPhases(uint32_t value);
    void announceOutput(PinStatus status);
    bool pinIsOneOff(OscillatorPin index);

    static const PinRow<AdditiveOscillator> pinTable[];

    // Pin variables, written by the host only.
    float* pitchIn = nullptr;
    float* levelIn[PartialCount] = {};
    float* ratioIn[PartialCount] = {};
    float* scaleIn = nullptr;
    float* output = nullptr;
    int16_t spacing = SpacingEquidistant;
    int16_t freqMode = FreqModeVoltPerOctave;
    int16_t tableBits = 0;
    int16_t harmonics = 0;
    int16_t harmonicLaw = HarmonicLawInverse;
    int16_t active = ActiveOn;

    int32_t tableShift = 32 - MinTableBits;
    float* table = nullptr;  // MaxTableSize floats from the first open on; null if none was had
    uint32_t phase[PartialCount] = {};
    float frequency = 0.0f;
    float harmonicAmp[MaxHarmonics] = {};
    int32_t silenceLeft = 0;  // silent samples still owed before the module asks to sleep
};
