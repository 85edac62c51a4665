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

}  // namespace

bool CombReverb::properties(ModuleDescriptor& descriptor) {
    descriptor.name = ModuleName;
    descriptor.identifier = ModuleName;
    descriptor.about = AboutText;
    return true;
}

// The reverb reads its controls at every call, so a status change tells it nothing.
void CombReverb::onPinStatus(Pin&) {}

void CombReverb::open() {
    std::memset(combPos, 0, sizeof combPos);
    std::memset(combLines, 0, sizeof combLines);
    heldOutput = 0.0f;

    // The cutoff follows this rate until the next open, whatever SetSampleRate says meanwhile.
    openRate = getSampleRate();
    cutoffCeiling = static_cast<float>(static_cast<double>(openRate) *
                                       static_cast<double>(reverb::CeilingFraction));

    a1 = a2 = a3 = b1 = b2 = 0.0f;
    x0 = x1 = x2 = y1 = y2 = 0.0f;

    setProcessFunction(bindingOf(processReverb));
    // The pins come after the reverb's own set-up and binding.
    AudioModule::open();
    if (Pin* out = getPin(PinOutput)) {
        out->sendStatus(getSampleClock(), static_cast<int32_t>(PinStatus::Running));
    }
}

const ModuleLibrary moduleLibrary{2120, false, CombReverb::properties, createModule<CombReverb>};
