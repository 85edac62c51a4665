/*
 * Implements `modhost info`: runInfo resolves the plug-in to a file, then runs describe in an
 * isolated child process and prints the text the child sends back. describe fetches the module
 * info and pin list, then either builds JSON or lays out an aligned text table through appendf.
 * directionName, typeName, defaultText and rangeText turn the raw pin fields into the words both
 * forms show, so an unknown code still prints as its number.
 */
#include "info_command.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "isolated_run.h"
#include "json_text.h"
#include "modhost_error.h"
#include "pin_description.h"
#include "plugin_lookup.h"
#include "text_helpers.h"

namespace modhost {

namespace {

// Any direction other than the two known ones is shown as "in" with the raw number in parentheses.
std::string directionName(const host::PinInfo& pin) {
    switch (pin.direction) {
        case static_cast<int32_t>(PinDirection::In):
            return "in";
        case static_cast<int32_t>(PinDirection::Out):
            return "out";
    }
    return "in (" + std::to_string(pin.direction) + ")";
}

// An unknown code prints as its number, for example "type 7".
std::string typeName(int32_t dataType) {
    switch (static_cast<PinDataType>(dataType)) {
        case PinDataType::Enum:
            return "Enum";
        case PinDataType::Byte:
            return "Byte";
        case PinDataType::Audio:
            return "Audio";
        case PinDataType::Word:
            return "Word";
    }
    return "type " + std::to_string(dataType);
}

// An enum default is parsed as a number and looked up among the choices, so "2" with a choice
// Saw=2 shows "Saw". An unparsable or unmatched value keeps its raw text and gets " (not a
// choice)". An audio default gets " V", and a missing default shows "-".
std::string defaultText(const host::PinInfo& pin) {
    if (!pin.defaultText) {
        return "-";
    }
    if (pin.isEnum()) {
        if (const auto value = host::parseNumber(*pin.defaultText)) {
            if (const auto* choice =
                    host::findChoiceByValue(pin.choices, static_cast<int32_t>(*value))) {
                return choice->label;
            }
        }
        return *pin.defaultText + " (not a choice)";
    }
    return *pin.defaultText + (pin.isAudio() ? " V" : "");
}

// A non-enum range is shown as written. An enum range becomes its parsed choices, such as "Off=0,
// On=1". An enum with no parsed choices shows its raw text quoted, marked as not parsing.
std::string rangeText(const host::PinInfo& pin) {
    if (!pin.rangeText) {
        return "-";
    }
    if (!pin.isEnum()) {
        return *pin.rangeText;
    }
    if (pin.choices.empty()) {
        return host::quoted(*pin.rangeText) + " (does not parse)";
    }
    std::string list;
    for (const auto& choice : pin.choices) {
        list += (list.empty() ? "" : ", ") + choice.label + "=" + std::to_string(choice.value);
    }
    return list;
}

// Unlike the text table, JSON keeps the default and range as raw text, writes null where a pin has
// none, and adds a choices array only for enum pins.
std::string jsonDescription(const std::string& file, const host::ModuleInfo& info,
                            const std::vector<host::PinInfo>& pins) {
    std::string out = "{\"name\": " + jsonText(info.name) + ", \"file\": " + jsonText(file) +
                      ", \"identifier\": " + jsonText(info.identifier) +
                      ", \"interface_version\": " + std::to_string(info.interfaceVersion) +
                      ", \"about\": " + jsonText(info.about) + ", \"pins\": [";
    for (std::size_t i = 0; i < pins.size(); ++i) {
        const auto& pin = pins[i];
        out += std::string(i == 0 ? "" : ", ") + "{\"index\": " + std::to_string(pin.index) +
               ", \"name\": " + jsonText(pin.name) +
               ", \"direction\": " + jsonText(directionName(pin)) +
               ", \"type\": " + jsonText(typeName(pin.dataType)) +
               ", \"default\": " + (pin.defaultText ? jsonText(*pin.defaultText) : "null") +
               ", \"range\": " + (pin.rangeText ? jsonText(*pin.rangeText) : "null");
        if (pin.isEnum()) {
            out += ", \"choices\": [";
            for (std::size_t c = 0; c < pin.choices.size(); ++c) {
                out += std::string(c == 0 ? "" : ", ") +
                       "{\"label\": " + jsonText(pin.choices[c].label) +
                       ", \"value\": " + std::to_string(pin.choices[c].value) + "}";
            }
            out += "]";
        }
        out += "}";
    }
    return out + "]}\n";
}

// Appends the formatted text, however long: a plug-in's texts have no length limit.
__attribute__((format(printf, 2, 3))) void appendf(std::string& out, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    // The length is measured on a copy of the arguments, because a va_list that vsnprintf has used
    // cannot be passed to it again; the result excludes the terminator.
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    // A zero length, or a negative one from a formatting error, appends nothing.
    if (length > 0) {
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(length));
        // The terminating zero lands on the string's own.
        std::vsnprintf(&out[at], static_cast<std::size_t>(length) + 1, format, arguments);
    }
    va_end(arguments);
}

// The whole description as text or JSON; throws ModhostError.
std::string describe(const std::string& file, bool json) {
    const auto [info, pins] = describePlugin(file);
    if (json) {
        return jsonDescription(file, info, pins);
    }
    std::string out;
    appendf(out, "%s\n", info.name.c_str());
    appendf(out, "  file:              %s\n", file.c_str());
    appendf(out, "  identifier:        %s\n", info.identifier.c_str());
    appendf(out, "  interface version: %d\n", info.interfaceVersion);
    appendf(out, "  about:\n");
    const std::string& about = info.about;
    // Each line of the about text is indented four spaces, and empty lines stay empty. The `<=`
    // bound also prints the piece after the last newline, so "a\nb" gives two lines and an empty
    // about gives one blank line.
    std::size_t start = 0;
    while (start <= about.size()) {
        const auto end = about.find('\n', start);
        const std::string line = about.substr(start, end - start);
        appendf(out, "%s%s\n", line.empty() ? "" : "    ", line.c_str());
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    appendf(out, "\n%zu pins (audio values in volts; a sample value of 1.0 is 10 V):\n",
            pins.size());
    // The widths start at the lengths of the "name" and "default" headings and grow to the longest
    // entry, so the columns line up.
    std::size_t nameWidth = 4;
    std::size_t defaultWidth = 7;
    for (const auto& pin : pins) {
        nameWidth = std::max(nameWidth, pin.name.size());
        defaultWidth = std::max(defaultWidth, defaultText(pin).size());
    }
    // printf's `*` width takes an int.
    const int width = static_cast<int>(nameWidth);
    const int widthOfDefault = static_cast<int>(defaultWidth);
    appendf(out, "  %3s  %-*s  %-6s  %-5s  %-*s  %s\n", "#", width, "name", "dir", "type",
            widthOfDefault, "default", "range / choices");
    for (const auto& pin : pins) {
        appendf(out, "  %3d  %-*s  %-6s  %-5s  %-*s  %s\n", pin.index, width, pin.name.c_str(),
                directionName(pin).c_str(), typeName(pin.dataType).c_str(), widthOfDefault,
                defaultText(pin).c_str(), rangeText(pin).c_str());
    }
    return out;
}

}  // namespace

void runInfo(const std::string& plugin, int timeoutSeconds, bool json) {
    // A search by the module's name asks each library in a process of its own; loading and
    // describing the one found run in another: a plug-in that crashes or hangs there costs a
    // message, not modhost.
    const std::string file = findPlugin(plugin, timeoutSeconds);
    // The lambda runs only in the child; the finished description comes back as the outcome's
    // detail text.
    const CheckOutcome described = runIsolated(
        [&] {
            return CheckOutcome{Verdict::Pass, describe(file, json)};
        },
        timeoutSeconds);
    if (described.verdict != Verdict::Pass) {
        // An answered failure already carries its message, such as an exception's text. A child
        // that never answered gets the plug-in's name put in front.
        throw ModhostError(described.answered ? described.detail
                                              : plugin + ": " + described.detail);
    }
    std::fputs(described.detail.c_str(), stdout);
}

}  // namespace modhost
