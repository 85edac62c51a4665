/*
 * Turns a pin's descriptor texts into values: enum range texts into label/value choices, and
 * default and range texts into finite decimal numbers. It also finds a choice by its value or by
 * its label. Each parser answers nullopt rather than a partial result.
 */
#include "pin_texts.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "text_helpers.h"

namespace host {

namespace {

std::optional<int32_t> parseInt16(const std::string& text) {
    // This check is needed because strtol on an empty text consumes nothing and returns 0, which
    // the checks below would accept.
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT16_MIN || value > INT16_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

std::optional<std::vector<EnumChoice>> parseEnumChoices(const std::string& text) {
    std::vector<EnumChoice> choices;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        const std::string entry = trim(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // A trailing comma ("a,") or two commas in a row give an empty entry, so the whole text
        // fails.
        if (entry.empty()) {
            return std::nullopt;
        }
        const auto equals = entry.find('=');
        if (equals == std::string::npos) {
            // An unlabelled entry takes its position, not the previous number plus one: "32=5, 64"
            // gives the values 5 and 1.
            choices.push_back({entry, static_cast<int32_t>(choices.size())});
        } else {
            const auto value = parseInt16(trim(entry.substr(equals + 1)));
            const std::string label = trim(entry.substr(0, equals));
            if (!value || label.empty()) {
                return std::nullopt;
            }
            choices.push_back({label, *value});
        }
        if (comma == std::string::npos) {
            return choices;
        }
        start = comma + 1;
    }
}

std::optional<double> parseNumber(const std::string& text) {
    const std::string trimmed = trim(text);
    // strtod alone would also take hexadecimal forms ("0x10") and "inf"; a default is decimal.
    if (trimmed.empty() || trimmed.find_first_not_of("0123456789+-.eE") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    // Rejects texts that pass the character filter yet are not one number, like "1-2" or "--1".
    // Also rejects an overflow like "1e999", which strtod turns into infinity.
    if (*end != '\0' || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

const EnumChoice* findChoiceByValue(const std::vector<EnumChoice>& choices, int32_t value) {
    for (const auto& choice : choices) {
        // With duplicate values the first match wins; the pointer stays valid only while the
        // vector is unchanged.
        if (choice.value == value) {
            return &choice;
        }
    }
    return nullptr;
}

const EnumChoice* findChoiceByLabel(const std::vector<EnumChoice>& choices,
                                    const std::string& label) {
    for (const auto& choice : choices) {
        if (choice.label == label) {
            return &choice;
        }
    }
    return nullptr;
}

}  // namespace host
