// The text forms of a pin descriptor, as a host reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct EnumChoice {
    std::string label;
    int32_t value;  // label=number carries the number, any other entry its position
};

// "Equidistant, Custom" or "32=5, 64=6": entries split at commas, blanks around them dropped.
// Nullopt when an entry is empty or its number does not parse as a 16-bit integer.
std::optional<std::vector<EnumChoice>> parseEnumChoices(const std::string& text);

// A default or range number: the whole text must be one finite decimal number.
std::optional<double> parseNumber(const std::string& text);

// The choice carrying `value`, or null.
const EnumChoice* findChoiceByValue(const std::vector<EnumChoice>& choices, int32_t value);
const EnumChoice* findChoiceByLabel(const std::vector<EnumChoice>& choices,
                                    const std::string& label);

}  // namespace host
