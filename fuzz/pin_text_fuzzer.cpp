// One pin text per input, read as a host reads a descriptor's default, range and enumeration
// texts. Any text parses or is refused; what parses holds together: numbers are finite, every
// choice has a trimmed label without separators and a 16-bit value, the list written back in the
// label=value form parses to the same list, and each choice is found by its label and value.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pin_texts.h"

namespace {

[[noreturn]] void fault(const char* what, const std::string& text) {
    std::fprintf(stderr, "pin text fault: %s in \"%s\"\n", what, text.c_str());
    std::abort();
}

void checkChoices(const std::string& text) {
    const auto choices = host::parseEnumChoices(text);
    if (!choices) {
        return;
    }
    if (choices->empty()) {
        fault("an enumeration text parses to no choice", text);
    }
    std::string written;
    for (const auto& choice : *choices) {
        const std::string& label = choice.label;
        if (label.empty() || label.find_first_of(",=") != std::string::npos ||
            label.find_first_of(" \t") == 0 || label.find_last_of(" \t") == label.size() - 1) {
            fault("a choice's label is empty, untrimmed or holds a separator", text);
        }
        if (choice.value < INT16_MIN || choice.value > INT16_MAX) {
            fault("a choice's value is beyond 16 bits", text);
        }
        if (host::findChoiceByValue(*choices, choice.value) == nullptr ||
            host::findChoiceByLabel(*choices, label) == nullptr) {
            fault("a choice is not found by its own value or label", text);
        }
        written += (written.empty() ? "" : ", ") + label + "=" + std::to_string(choice.value);
    }
    const auto again = host::parseEnumChoices(written);
    if (!again || again->size() != choices->size()) {
        fault("the choices written back do not parse alike", text);
    }
    for (std::size_t i = 0; i < choices->size(); ++i) {
        if ((*again)[i].label != (*choices)[i].label || (*again)[i].value != (*choices)[i].value) {
            fault("the choices written back do not parse alike", text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto number = host::parseNumber(text); number && !std::isfinite(*number)) {
        fault("a number that is not finite", text);
    }
    checkChoices(text);
    return 0;
}
