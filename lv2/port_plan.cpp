/*
 * Turns a module's pins into the ordered port plan: each pin is sorted by data type and direction,
 * volt pins take their span from the pin's range text or a 0 to 10 V fallback, and Enum pins take
 * their choices. Every kept pin gets a symbol made from its name. Pins of other data types are
 * dropped, so a port's position can differ from its pin index.
 */
#include "port_plan.h"

#include <algorithm>
#include <cctype>

#include "pin_defaults.h"

namespace lv2 {

namespace {

// The fallback span of a volt pin without usable range text.
constexpr double LowestVolts = 0.0;
constexpr double HighestVolts = 10.0;

bool isSoundPin(const host::PinInfo& pin) {
    return pin.isAudio() && (pin.isOutput() || pin.name == "Input");
}

// The lowest and highest numbers of an Audio pin's range text ("256,1,256,1").
bool rangeOf(const host::PinInfo& pin, double& lowest, double& highest) {
    // Any field that does not parse fails the whole range and the caller falls back; lowest and
    // highest may already hold partial values then, which the fallback overwrites.
    if (!pin.rangeText) {
        return false;
    }
    bool any = false;
    std::size_t start = 0;
    const std::string& text = *pin.rangeText;
    // The <= lets the field after the last comma be read too: "256,1,256,1" gives lowest 1 and
    // highest 256, "4,0,4,0" gives 0 and 4.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const auto number = host::parseNumber(text.substr(start, end - start));
        if (!number) {
            return false;
        }
        lowest = any ? std::min(lowest, *number) : *number;
        highest = any ? std::max(highest, *number) : *number;
        any = true;
        start = end + 1;
    }
    return any;
}

PortPlan voltPort(const host::PinInfo& pin, bool cvPorts) {
    PortPlan port;
    port.kind = cvPorts ? PortKind::CV : PortKind::Volts;
    if (pin.defaultText) {
        port.defaultValue = host::parseNumber(*pin.defaultText).value_or(0.0);
    }
    // A parsed range is used as given; only the fallback is widened to take in the default, so a
    // default of 12 gives 0 to 12.
    if (!rangeOf(pin, port.minimum, port.maximum)) {
        port.minimum = std::min(LowestVolts, port.defaultValue);
        port.maximum = std::max(HighestVolts, port.defaultValue);
    }
    return port;
}

PortPlan choicePort(const host::PinInfo& pin) {
    PortPlan port;
    port.kind = PortKind::Choice;
    port.choices = pin.choices;
    port.defaultValue = host::defaultChoice(pin);
    // Starting from the default means an empty choice list gives minimum and maximum both equal to
    // the default.
    port.minimum = port.maximum = port.defaultValue;
    for (const auto& choice : pin.choices) {
        port.minimum = std::min(port.minimum, static_cast<double>(choice.value));
        port.maximum = std::max(port.maximum, static_cast<double>(choice.value));
    }
    return port;
}

}  // namespace

std::string portSymbol(const std::string& pinName) {
    std::string symbol;
    bool inRun = false;
    for (const char c : pinName) {
        const auto byte = static_cast<unsigned char>(c);
        // The byte < 0x80 check keeps out bytes the locale may call alphanumeric, so every symbol
        // stays ASCII.
        if (std::isalnum(byte) && byte < 0x80) {
            symbol += static_cast<char>(std::tolower(byte));
            inRun = false;
        } else if (!inRun) {
            symbol += '_';
            inRun = true;
        }
    }
    // "Lv1" stays "lv1", "1 Volt" becomes "1_volt" and then "_1_volt", and an empty name becomes
    // "_".
    if (symbol.empty() || std::isdigit(static_cast<unsigned char>(symbol.front()))) {
        symbol.insert(symbol.begin(), '_');
    }
    return symbol;
}

std::vector<PortPlan> planPorts(const std::vector<host::PinInfo>& pins, bool cvPorts) {
    std::vector<PortPlan> ports;
    for (const auto& pin : pins) {
        PortPlan port;
        if (isSoundPin(pin)) {
            port.kind = PortKind::Audio;
        } else if (pin.isAudio()) {
            port = voltPort(pin, cvPorts);
        } else if (pin.isEnum()) {
            port = choicePort(pin);
        } else {
            continue;  // no port for a data type neither module uses
        }
        // Recorded because dropped pins can make the port's position and the pin's index differ.
        port.pin = pin.index;
        port.output = pin.isOutput();
        port.symbol = portSymbol(pin.name);
        port.name = pin.name;
        ports.push_back(std::move(port));
    }
    return ports;
}

}  // namespace lv2
