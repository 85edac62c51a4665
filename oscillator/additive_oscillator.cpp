/*
 * Runs the oscillator through two process functions the host calls per block: processPartials
 * plans the partials from the block's first control values and sums them from the shared
 * wavetable, and processSilence writes zeros for one block and then asks the host to sleep. open
 * and onPinStatus choose between them from the "Active" pin, and rebuild the table, the harmonic
 * amplitudes or the phases when the matching pin reports a one-off change. The table buffer is
 * allocated once and kept until destruction.
 */
#include "additive_oscillator.h"

#include <algorithm>
#include <limits>
#include <new>

#include "partial_plan.h"
#include "partial_sum.h"

AdditiveOscillator::~AdditiveOscillator() {
    delete[] table;
    table = nullptr;
}

void AdditiveOscillator::open() {
    AudioModule::open();
    // A fresh instance runs whatever "Active" says; the switch waits for a pin-status change.
    setProcessFunction(bindingOf(processPartials));
    frequency = 0.0f;
    resetPhases(0);
    setHarmonicAmps(harmonicLaw);
    // Obtained once: a repeated Open rebuilds in the buffer it already has.
    if (table == nullptr) {
        // With nothrow a failed allocation leaves table null; buildTable then only sets the shift,
        // and processPartials writes zeros.
        table = new (std::nothrow) float[MaxTableSize];
    }
    buildTable(tableBits, harmonics);
    announceOutput(PinStatus::Running);
}

void AdditiveOscillator::onPinStatus(Pin&) {
    if (active == ActiveOff) {
        // One full block of zeros is owed before processSilence asks the host to sleep.
        silenceLeft = getBlockSize();
        setProcessFunction(bindingOf(processSilence));
        announceOutput(PinStatus::OneOff);
    } else {
        setProcessFunction(bindingOf(processPartials));
        announceOutput(PinStatus::Running);
    }
    // Only the pin being reported can stand at OneOff here: the frame returns it to Idle after.
    if (pinIsOneOff(PinTableSize)) {
        buildTable(tableBits, harmonics);
    }
    // A new law changes the amplitudes the table is built from, so the amplitudes must be set
    // before the rebuild.
    if (pinIsOneOff(PinHrmAmps)) {
        setHarmonicAmps(harmonicLaw);
        buildTable(tableBits, harmonics);
    }
    if (pinIsOneOff(PinHarmonics)) {
        buildTable(tableBits, harmonics);
    }
    // All phases restart at 0, so after a change of spacing every partial starts from the same
    // point.
    if (pinIsOneOff(PinSpacing)) {
        resetPhases(0);
    }
}

bool AdditiveOscillator::pinIsOneOff(OscillatorPin index) {
    Pin* pin = getPin(index);
    return pin != nullptr && pin->getStatus() == static_cast<int32_t>(PinStatus::OneOff);
}

void AdditiveOscillator::announceOutput(PinStatus status) {
    if (Pin* out = getPin(PinOutput)) {
        out->sendStatus(getSampleClock(), static_cast<int32_t>(status));
    }
}

void AdditiveOscillator::buildTable(int32_t bits, int32_t harmonicCount) {
    // Out-of-range values from the host would index past the buffer or past harmonicAmp.
    bits = clampTableBits(bits);
    // For 12 bits (4096 entries) the shift is 20.
    tableShift = 32 - bits;
    if (table != nullptr) {
        fillTable(table, bits, clampHarmonics(harmonicCount), harmonicAmp);
    }
}

void AdditiveOscillator::setHarmonicAmps(int32_t law) {
    computeHarmonicAmps(law, harmonicAmp);
}

void AdditiveOscillator::resetPhases(uint32_t value) {
    std::fill(phase, phase + PartialCount, value);
}

void AdditiveOscillator::clearOutput(int32_t first, int32_t count) {
    if (count > 0) {
        // A count of zero or less writes nothing.
        std::fill(output + first, output + first + count, 0.0f);
    }
}

void MODULE_CALL AdditiveOscillator::processSilence(void* object, int32_t bufferOffset,
                                                    int32_t sampleFrames) {
    AdditiveOscillator& module = moduleFrom<AdditiveOscillator>(object);
    module.clearOutput(bufferOffset, sampleFrames);
    // Once the silence is owed in full the count stays at 0, so it can never wrap.
    if (module.silenceLeft > 0) {
        // Worked in 64 bits so a large sampleFrames cannot overflow the subtraction; 64 owed minus
        // a 64-frame call gives 0, and the sleep request follows in that same call.
        const int64_t left = int64_t{module.silenceLeft} - sampleFrames;
        module.silenceLeft =
            static_cast<int32_t>(std::clamp<int64_t>(left, 0, std::numeric_limits<int32_t>::max()));
    }
    if (module.silenceLeft <= 0) {
        // Repeated on every later call while the module stays silent.
        module.callHost(HostOpcode::RequestSleep);
    }
}

void MODULE_CALL AdditiveOscillator::processPartials(void* object, int32_t bufferOffset,
                                                     int32_t sampleFrames) {
    AdditiveOscillator& module = moduleFrom<AdditiveOscillator>(object);
    BlockControls controls;
    controls.sampleRate = module.getSampleRate();
    // Pitch, scale and the ratios are read at the block's first sample only, so they act once per
    // call; the levels are handed on per sample.
    controls.pitch = module.pitchIn[bufferOffset];
    controls.scale = module.scaleIn[bufferOffset];
    controls.customSpacing = module.spacing != SpacingEquidistant;
    controls.kiloHertzLaw = module.freqMode != FreqModeVoltPerOctave;
    for (int32_t k = 0; k < PartialCount; ++k) {
        // Ratio pins are read only for custom spacing; otherwise each ratio handed to planPartials
        // is 0.
        controls.ratio[k] = controls.customSpacing ? module.ratioIn[k][bufferOffset] : 0.0f;
    }
    const PartialPlan plan = planPartials(controls);
    module.frequency = plan.frequency;
    for (int32_t k = 0; k < PartialCount; ++k) {
        if (plan.silenced[k]) {
            module.phase[k] = 0;  // table entry 0 is 0: a parked partial adds nothing
        }
    }
    // Checked after the plan so that frequency and the parked phases stay current even without a
    // table.
    if (module.table == nullptr) {
        module.clearOutput(bufferOffset, sampleFrames);
        return;
    }
    const float* level[PartialCount];
    for (int32_t k = 0; k < PartialCount; ++k) {
        level[k] = module.levelIn[k] + bufferOffset;
    }
    sumPartials(module.table, module.tableShift, module.phase, plan.increment, level,
                module.output + bufferOffset, sampleFrames);
}
