#include "patch_parser.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "modhost_error.h"
#include "pin_texts.h"

namespace modhost {

namespace {

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Drops a comment ("#" outside double quotes) and the blanks around what is left.
std::string stripComment(const std::string& line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == '#' && !quoted) {
            return trim(line.substr(0, i));
        }
    }
    return trim(line);
}

std::string unquote(const std::string& text) {
    const std::string trimmed = trim(text);
    if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
        return trimmed.substr(1, trimmed.size() - 2);
    }
    return trimmed;
}

[[noreturn]] void fail(const Origin& origin, const std::string& reason) {
    throw ModhostError(origin + ": " + reason);
}

}  // namespace

// The instance name ends at the first dot.
PinRef parsePinRef(const std::string& text, const Origin& origin) {
    const std::string trimmed = trim(text);
    const auto dot = trimmed.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= trimmed.size()) {
        fail(origin, "\"" + trimmed + "\" is not INSTANCE.PIN");
    }
    PinRef ref{trim(trimmed.substr(0, dot)), unquote(trimmed.substr(dot + 1))};
    if (ref.pin.empty()) {
        fail(origin, "\"" + trimmed + "\" names no pin");
    }
    return ref;
}

namespace {

// "INSTANCE.PIN = VALUE"
PinSetting parseSetting(const std::string& text, const Origin& origin) {
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        fail(origin, "expected INSTANCE.PIN = VALUE");
    }
    PinSetting setting;
    setting.pin = parsePinRef(text.substr(0, equals), origin);
    setting.value = unquote(text.substr(equals + 1));
    if (setting.value.empty()) {
        fail(origin, setting.pin.text() + " is given no value");
    }
    setting.origin = origin;
    return setting;
}

std::vector<std::string> splitOn(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto found = text.find(separator, start);
        parts.push_back(text.substr(start, found == std::string::npos ? found : found - start));
        if (found == std::string::npos) {
            return parts;
        }
        start = found + separator.size();
    }
}

// Splits at the first blank: the keyword and the rest.
std::pair<std::string, std::string> firstWord(const std::string& text) {
    const auto blank = text.find_first_of(" \t");
    if (blank == std::string::npos) {
        return {text, {}};
    }
    return {text.substr(0, blank), trim(text.substr(blank + 1))};
}

bool validName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) {
            return false;
        }
    }
    return true;
}

void parseLine(const std::string& line, const Origin& origin, Patch& patch) {
    const auto [keyword, rest] = firstWord(line);
    if (keyword == "instance") {
        const auto [name, plugin] = firstWord(rest);
        if (!validName(name) || plugin.empty()) {
            fail(origin, "expected: instance NAME PLUGIN (NAME of letters, digits, _ and -)");
        }
        patch.instances.push_back({name, unquote(plugin), origin});
    } else if (keyword == "set") {
        patch.settings.push_back(parseSetting(rest, origin));
    } else if (keyword == "at") {
        // The time may have a blank of its own ("96000 samples"): it ends at the word "set".
        const auto verb = (" " + rest + " ").find(" set ");
        if (verb == std::string::npos || verb == 0) {
            fail(origin, "expected: at TIME set INSTANCE.PIN = VALUE");
        }
        const std::string when = trim(rest.substr(0, verb - 1));
        const auto time = parseTime(when);
        if (!time) {
            fail(origin, "\"" + when + "\" is not a time (like 2, 1.5s, 250ms or 96000 samples)");
        }
        patch.settings.push_back(parseSetting(rest.substr(verb + 3), origin));
        patch.settings.back().time = time;
    } else if (keyword == "connect") {
        const auto arrow = rest.find("->");
        if (arrow == std::string::npos) {
            fail(origin, "expected: connect INSTANCE.PIN [+ INSTANCE.PIN ...] -> INSTANCE.PIN");
        }
        Connection connection;
        for (const auto& source : splitOn(rest.substr(0, arrow), "+")) {
            connection.sources.push_back(parsePinRef(source, origin));
        }
        connection.target = parsePinRef(rest.substr(arrow + 2), origin);
        connection.origin = origin;
        patch.connections.push_back(std::move(connection));
    } else if (keyword == "record") {
        for (const auto& pin : splitOn(rest, ",")) {
            patch.records.push_back({parsePinRef(pin, origin), origin});
        }
    } else if (keyword == "rate") {
        const auto rate = host::parseNumber(rest);
        if (!rate || *rate <= 0.0) {
            fail(origin, "\"" + rest + "\" is not a sample rate in Hz");
        }
        patch.sampleRate = *rate;
    } else if (keyword == "block") {
        const auto size = host::parseNumber(rest);
        if (!size || *size < 1.0 || *size != std::floor(*size) || *size > 65536.0) {
            fail(origin, "\"" + rest + "\" is not a block size from 1 to 65536 samples");
        }
        patch.blockSize = static_cast<int32_t>(*size);
    } else if (keyword == "duration") {
        const auto time = parseTime(rest);
        if (!time) {
            fail(origin, "\"" + rest + "\" is not a duration (like 3, 2.5s or 96000 samples)");
        }
        patch.duration = time;
    } else {
        fail(origin,
             "unknown statement \"" + keyword +
                 "\" (expected instance, set, at, connect, record, rate, block or duration)");
    }
}

// Chain words: blanks separate them, double quotes group blanks into one and are dropped.
std::vector<std::string> chainWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) {
                words.push_back(word);
            }
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) {
        throw ModhostError("chain: a double quote is not closed");
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

std::string stemOf(const std::string& plugin) {
    std::string stem = plugin.substr(plugin.find_last_of('/') + 1);
    const auto dot = stem.find('.');
    stem = stem.substr(0, dot);
    std::string name;
    for (const char c : stem) {
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
    }
    return name.empty() ? "stage" : name;
}

}  // namespace

int64_t PatchTime::toSamples(double sampleRate) const {
    // Rounded half away from zero; a time beyond 64 bits of samples stays the latest one, so that
    // no conversion overflows and no far change turns into a starting value.
    const double samples = inSamples ? amount : std::round(amount * sampleRate);
    return samples < 0x1p63 ? static_cast<int64_t>(samples) : INT64_MAX;
}

std::optional<PatchTime> parseTime(const std::string& text) {
    std::string number = trim(text);
    double scale = 1.0;
    bool inSamples = false;
    const auto endsWith = [&number](const std::string& suffix) {
        if (number.size() > suffix.size() &&
            number.compare(number.size() - suffix.size(), suffix.size(), suffix) == 0) {
            number = trim(number.substr(0, number.size() - suffix.size()));
            return true;
        }
        return false;
    };
    if (endsWith("samples")) {
        inSamples = true;
    } else if (endsWith("ms")) {
        scale = 0.001;
    } else {
        endsWith("s");
    }
    const auto value = host::parseNumber(number);
    if (!value || *value < 0.0 || (inSamples && *value != std::floor(*value))) {
        return std::nullopt;
    }
    return PatchTime{*value * scale, inSamples};
}

Patch parsePatchText(const std::string& text, const std::string& source) {
    Patch patch;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const std::string content = stripComment(line);
        if (!content.empty()) {
            parseLine(content, source + ":" + std::to_string(number), patch);
        }
    }
    if (patch.instances.empty()) {
        throw ModhostError(source + ": the patch declares no instance");
    }
    return patch;
}

Patch readPatchFile(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        throw ModhostError("cannot read patch file " + path + ": " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        throw ModhostError("cannot read patch file " + path + ": it is a folder");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ModhostError("cannot read patch file " + path + ": " + std::strerror(errno));
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        throw ModhostError("cannot read patch file " + path);
    }
    return parsePatchText(text.str(), path);
}

Patch parseChain(const std::string& text) {
    Patch patch;
    std::vector<std::vector<std::string>> stages(1);
    for (const auto& word : chainWords(text)) {
        if (word == "->") {
            stages.emplace_back();
        } else {
            stages.back().push_back(word);
        }
    }
    for (std::size_t index = 0; index < stages.size(); ++index) {
        const Origin origin = "chain stage " + std::to_string(index + 1);
        if (stages[index].empty()) {
            fail(origin, "names no plug-in");
        }
        const std::string& plugin = stages[index].front();
        // Instances are named after their plug-in's file: module, combverb, module2 ...
        std::string name = stemOf(plugin);
        int repeat = 1;
        for (const auto& other : patch.instances) {
            if (stemOf(other.plugin) == name) {
                ++repeat;
            }
        }
        if (repeat > 1) {
            name += std::to_string(repeat);
        }
        patch.instances.push_back({name, plugin, origin});
        for (std::size_t w = 1; w < stages[index].size(); ++w) {
            std::string word = stages[index][w];
            std::optional<PatchTime> time;
            const auto at = word.rfind('@');
            if (at != std::string::npos) {
                time = parseTime(word.substr(at + 1));
                if (!time) {
                    fail(origin, "\"" + word.substr(at + 1) +
                                     "\" is not a time (like 2, 1.5s, 250ms or 96000 samples)");
                }
                word = word.substr(0, at);
            }
            if (word.find('=') == std::string::npos) {
                fail(origin, "\"" + stages[index][w] + "\" is not PIN=VALUE");
            }
            patch.settings.push_back(parseSetting(name + "." + word, origin));
            patch.settings.back().time = time;
        }
        if (index > 0) {
            patch.connections.push_back(
                {{PinRef{patch.instances[index - 1].name, ""}}, PinRef{name, ""}, origin});
        }
    }
    patch.records.push_back({PinRef{patch.instances.back().name, ""}, "chain"});
    return patch;
}

}  // namespace modhost
