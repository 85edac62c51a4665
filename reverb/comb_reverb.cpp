/*
 * Registers the reverb with the host. The static properties call names the module, and
 * getPinProperties maps each pin index to its row in Pins and to the field holding that pin's
 * buffer. open clears the comb lines and filter state, fixes the cutoff ceiling from the current
 * rate, and binds processReverb before the base class opens the pins.
 */
#include "comb_reverb.h"

#include <cstring>

#include "module_library.h"

namespace {

const char* const ModuleName = "Cloister";
const char* const AboutText =
    "Written by the Cloister workshop\n"
    "https://cloister.example.org\n"
    "Published 2024\n"
    "\n"
    "Cloister\n"
    "v1.0";

struct PinEntry {
    const char* name;
    PinDirection direction;
    const char* defaultValue;  // volts; null for the output
};

const PinEntry Pins[ReverbPinCount] = {
    {"Input", PinDirection::In, "1"},
    {"Size", PinDirection::In, "5"},
    {"Damp", PinDirection::In, "5"},
    {"Output", PinDirection::Out, nullptr},
};

}  // namespace

bool CombReverb::properties(ModuleDescriptor& descriptor) {
    descriptor.name = ModuleName;
    descriptor.identifier = ModuleName;
    descriptor.about = AboutText;
    return true;
}

bool CombReverb::getPinProperties(int32_t index, PinDescriptor& descriptor) {
    // Casting to unsigned makes a negative index fail the same test as one past the end.
    if (static_cast<uint32_t>(index) >= ReverbPinCount) {
        return false;
    }
    // Must stay in ReverbPin order, like the rows of Pins.
    float** const variables[ReverbPinCount] = {&input, &sizeIn, &dampIn, &output};
    const PinEntry& pin = Pins[index];
    descriptor.variable = variables[index];
    descriptor.direction = static_cast<int32_t>(pin.direction);
    descriptor.dataType = static_cast<int32_t>(PinDataType::Audio);
    descriptor.name = pin.name;
    // The output has no default, so the descriptor keeps whatever default it already held.
    if (pin.defaultValue != nullptr) {
        descriptor.defaultValue = pin.defaultValue;
    }
    return true;
}

// The reverb reads its controls at every call, so a status change tells it nothing.
void CombReverb::onPinStatus(Pin&) {}

void CombReverb::open() {
    std::memset(state.combPos, 0, sizeof state.combPos);
    std::memset(state.combLines, 0, sizeof state.combLines);
    state.heldOutput = 0.0f;

    // The cutoff follows this rate until the next open, whatever SetSampleRate says meanwhile.
    openRate = getSampleRate();
    // At 48000 Hz, for example, the ceiling is about 16000 Hz.
    cutoffCeiling = static_cast<float>(static_cast<double>(openRate) *
                                       static_cast<double>(reverb::CeilingFraction));

    // A zero a1 makes the next setUpLowPass compute the coefficients even when the cutoff is
    // unchanged.
    state.a1 = state.a2 = state.a3 = state.b1 = state.b2 = 0.0f;
    state.x0 = state.x1 = state.x2 = state.y1 = state.y2 = 0.0f;

    setProcessFunction(bindingOf(processReverb));
    // The pins come after the reverb's own set-up and binding.
    AudioModule::open();
    if (Pin* out = getPin(PinOutput)) {
        out->sendStatus(getSampleClock(), static_cast<int32_t>(PinStatus::Running));
    }
}

const ModuleLibrary moduleLibrary{2120, false, CombReverb::properties, createModule<CombReverb>};
