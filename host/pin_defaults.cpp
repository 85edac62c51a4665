/*
 * Derives pin defaults from the parsed descriptor texts and applies them through a ModuleHost.
 * defaultSample and defaultChoice read a pin's default text, and nearestChoice snaps a number to
 * an Enum pin's choices. writeEnumDefaults writes those defaults, and announceChangedEnums later
 * compares each variable against the same defaultChoice. Both host functions walk host.pins(), so
 * the pins must already be described.
 */
#include "pin_defaults.h"

#include <cmath>
#include <cstring>

namespace host {

float defaultSample(const PinInfo& pin) {
    if (!pin.defaultText) {
        return 0.0f;
    }
    // A default that parses to 5 gives 0.5f.
    return static_cast<float>(parseNumber(*pin.defaultText).value_or(0.0) / 10.0);
}

int16_t defaultChoice(const PinInfo& pin) {
    if (pin.defaultText) {
        // Only a number that truncates to 16 bits can name a choice; a bigger one has no int value.
        const auto value = parseNumber(*pin.defaultText);
        if (value && *value > INT16_MIN - 1.0 && *value < INT16_MAX + 1.0) {
            // The cast truncates toward zero, so a default of 2.7 looks for the choice 2.
            if (findChoiceByValue(pin.choices, static_cast<int32_t>(*value)) != nullptr) {
                return static_cast<int16_t>(*value);
            }
        }
    }
    return pin.choices.empty() ? 0 : static_cast<int16_t>(pin.choices.front().value);
}

int16_t nearestChoice(const PinInfo& pin, double value) {
    if (std::isnan(value) || pin.choices.empty()) {
        return defaultChoice(pin);
    }
    // Beyond every 16-bit value the order is all that counts; this keeps infinities comparable.
    const double target = std::fmax(-1.0e6, std::fmin(1.0e6, value));
    const EnumChoice* best = nullptr;
    double bestDistance = 0.0;
    for (const auto& choice : pin.choices) {
        const double distance = std::fabs(target - static_cast<double>(choice.value));
        // The first choice is always taken, and equal distances prefer the lower value. With
        // choices 0 and 2 and a value of 1, the answer is 0.
        if (best == nullptr || distance < bestDistance ||
            (distance == bestDistance && choice.value < best->value)) {
            best = &choice;
            bestDistance = distance;
        }
    }
    return static_cast<int16_t>(best->value);
}

void writeEnumDefaults(ModuleHost& host) {
    for (const auto& pin : host.pins()) {
        if (pin.isEnum()) {
            host.writeEnum(pin.index, defaultChoice(pin));
        }
    }
}

int32_t announceChangedEnums(ModuleHost& host, int32_t time) {
    int32_t announced = 0;
    for (const auto& pin : host.pins()) {
        // The closed check runs for each pin, so once the host is closed the remaining pins are
        // skipped and not counted.
        if (!pin.isEnum() || pin.variable == nullptr || host.isClosed()) {
            continue;
        }
        int16_t value;
        // memcpy reads the 16-bit value without relying on the variable's alignment.
        std::memcpy(&value, pin.variable, sizeof value);
        if (value != defaultChoice(pin)) {
            host.sendPinStatus(pin.index, PinStatus::OneOff, time);
            ++announced;
        }
    }
    return announced;
}

}  // namespace host
