// The reverb's pin list, one row per pin in the host's numbering: the descriptor's texts and the
// field that holds the pin's buffer. Defaults are in volts; the output has none.
#include "comb_reverb.h"

#include <iterator>

#include "pin_table.h"

namespace {

using Verb = CombReverb;
constexpr PinDirection In = PinDirection::In;
constexpr PinDirection Out = PinDirection::Out;
constexpr PinDataType Audio = PinDataType::Audio;

}  // namespace

const PinRow<CombReverb> CombReverb::pinTable[] = {
    {"Input", In, Audio, "1", nullptr, pinField<&Verb::input>},
    {"Size", In, Audio, "5", nullptr, pinField<&Verb::sizeIn>},
    {"Damp", In, Audio, "5", nullptr, pinField<&Verb::dampIn>},
    {"Output", Out, Audio, nullptr, nullptr, pinField<&Verb::output>},
};

bool CombReverb::getPinProperties(int32_t index, PinDescriptor& descriptor) {
    static_assert(std::size(pinTable) == ReverbPinCount, "one row for every pin number");
    return describePin(pinTable, *this, index, descriptor);
}
