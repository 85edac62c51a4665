/*
 * Turns the three text forms of a patch into a Patch value without looking at any plug-in.
 * parsePatchText splits text into numbered lines, drops comments and hands each statement to
 * parseLine by keyword, and readPatchFile supplies that text from a file or the standard input.
 * parseChain builds instances, settings, connections and records from a --chain, and
 * applySetOption lays one --set over a Patch already built. Every error is a ModhostError, or a
 * UsageError for --set, prefixed by its origin: file:line, chain stage N or the --set text.
 */
#include "patch_parser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "modhost_error.h"
#include "pin_texts.h"
#include "text_helpers.h"

namespace modhost {

namespace {

// Blanks in a patch include the carriage return of a line written on Windows.
std::string trim(const std::string& text) {
    return host::trim(text, " \t\r");
}

// Drops a comment ("#" outside double quotes) and the blanks around what is left.
std::string stripComment(const std::string& line) {
    // Quotes toggle a flag, so a # between them is kept: set a.Name = "x#1" # note keeps set
    // a.Name = "x#1".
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
    // Only one pair of quotes enclosing the whole text is removed; a lone or inner quote is kept.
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
    // The dot needs text on both sides: rev.Out.L gives instance rev and pin Out.L, while .Out and
    // rev. are refused. The pin may be quoted, as in rev."Mix level".
    if (dot == std::string::npos || dot == 0 || dot + 1 >= trimmed.size()) {
        fail(origin, "\"" + trimmed + "\" is not INSTANCE.PIN");
    }
    PinRef ref{trim(trimmed.substr(0, dot)), unquote(trimmed.substr(dot + 1))};
    // A quoted empty pin such as rev."" passes the dot test and is caught here.
    if (ref.pin.empty()) {
        fail(origin, "\"" + trimmed + "\" names no pin");
    }
    return ref;
}

namespace {

// "INSTANCE.PIN = VALUE"
PinSetting parseSetting(const std::string& text, const Origin& origin) {
    // The first = splits the pin from the value, so the value may hold more = signs; the value is
    // unquoted and must not end up empty.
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

// Splits at the first blank: the keyword and the rest.
std::pair<std::string, std::string> firstWord(const std::string& text) {
    const auto blank = text.find_first_of(" \t");
    if (blank == std::string::npos) {
        return {text, {}};
    }
    return {text.substr(0, blank), trim(text.substr(blank + 1))};
}

// Accepts letters, digits, _ and - only, for input and instance names; names inside pin references
// are not checked here.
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

std::string besideFolder(const std::string& folder, const std::string& path) {
    // Absolute and empty paths are kept, and so is every path when the folder is "."; otherwise
    // songs with take.wav gives songs/take.wav.
    return path.empty() || path.front() == '/' || folder == "." ? path : folder + "/" + path;
}

void parseLine(const std::string& line, const Origin& origin, const std::string& folder,
               Patch& patch) {
    // The first word picks the statement, and each branch appends to or overwrites the matching
    // Patch field, keeping the origin for later messages.
    const auto [keyword, rest] = firstWord(line);
    if (keyword == "input") {
        const auto [name, file] = firstWord(rest);
        if (!validName(name) || file.empty()) {
            fail(origin, "expected: input NAME FILE (NAME of letters, digits, _ and -)");
        }
        patch.inputs.push_back({name, besideFolder(folder, unquote(file)), origin});
    } else if (keyword == "instance") {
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
        // The blanks added at both ends let " set " match right after the time, and an index in
        // the padded text is one more than in rest. For rest "2s set osc.Pitch = 3", verb is 3,
        // the time is "2s", and rest.substr(6) is " osc.Pitch = 3". A verb of 0 means no time
        // comes before set.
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
        // Splits at the first ->, and the left side is split on + into summed sources: connect
        // a.Out + b.Out -> mix.In gives two sources and target mix.In.
        const auto arrow = rest.find("->");
        if (arrow == std::string::npos) {
            fail(origin, "expected: connect INSTANCE.PIN [+ INSTANCE.PIN ...] -> INSTANCE.PIN");
        }
        Connection connection;
        for (const auto& source : host::splitOn(rest.substr(0, arrow), "+")) {
            connection.sources.push_back(parsePinRef(source, origin));
        }
        connection.target = parsePinRef(rest.substr(arrow + 2), origin);
        connection.origin = origin;
        patch.connections.push_back(std::move(connection));
    } else if (keyword == "record") {
        for (const auto& pin : host::splitOn(rest, ",")) {
            patch.records.push_back({parsePinRef(pin, origin), origin});
        }
    } else if (keyword == "rate") {
        // A later rate, block or duration line replaces the earlier value and its origin.
        const auto rate = host::parseNumber(rest);
        if (!rate || *rate <= 0.0) {
            fail(origin, "\"" + rest + "\" is not a sample rate in Hz");
        }
        patch.sampleRate = *rate;
        patch.rateOrigin = origin;
    } else if (keyword == "block") {
        const auto size = host::parseNumber(rest);
        // Only whole numbers from 1 to 65536 are accepted; 256.5 and 0 are refused.
        if (!size || *size < 1.0 || *size != std::floor(*size) || *size > 65536.0) {
            fail(origin, "\"" + rest + "\" is not a block size from 1 to 65536 samples");
        }
        patch.blockSize = static_cast<int32_t>(*size);
        patch.blockOrigin = origin;
    } else if (keyword == "duration") {
        const auto time = parseTime(rest);
        if (!time) {
            fail(origin, "\"" + rest + "\" is not a duration (like 3, 2.5s or 96000 samples)");
        }
        patch.duration = time;
        patch.durationOrigin = origin;
    } else {
        fail(origin, "unknown statement \"" + keyword +
                         "\" (expected input, instance, set, at, connect, record, rate, block or "
                         "duration)");
    }
}

// Chain words: blanks separate them, double quotes group blanks into one and are dropped.
std::vector<std::string> chainWords(const std::string& text) {
    // A quote marks a word even when nothing is inside, so "" yields an empty word, and quotes
    // inside a word join blanks: Name="a b" gives Name=a b. Because words split on blanks, ->
    // separates stages only when it stands apart.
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

// Takes the file name up to its first dot and replaces any character other than letters, digits
// and _ with _, so comb-verb.so gives comb_verb; an empty stem becomes stage.
std::string stemOf(const std::string& plugin) {
    std::string stem = host::fileName(plugin);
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
    // Seconds round to the nearest sample: 1.5 s at 48000 Hz is 72000. A count above
    // LastSampleTime gives -1.
    const double samples = inSamples ? amount : std::nearbyint(amount * sampleRate);
    return samples > static_cast<double>(LastSampleTime) ? -1 : static_cast<int64_t>(samples);
}

std::string PatchTime::text() const {
    char number[32];
    std::snprintf(number, sizeof number, "%.10g", amount);
    return std::string(number) + (inSamples ? " samples" : " s");
}

std::optional<PatchTime> parseTime(const std::string& text) {
    std::string number = trim(text);
    double scale = 1.0;
    bool inSamples = false;
    // A suffix is stripped only when something would remain, so a bare s is kept and then refused
    // by parseNumber. samples and ms are tried before s because both end in s.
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
        // 250ms becomes 0.25; amounts are held in seconds unless they count samples.
        scale = 0.001;
    } else {
        endsWith("s");
    }
    const auto value = host::parseNumber(number);
    // Negative times and fractional sample counts are refused: 96000 samples is accepted, 1.5
    // samples is not.
    if (!value || *value < 0.0 || (inSamples && *value != std::floor(*value))) {
        return std::nullopt;
    }
    return PatchTime{*value * scale, inSamples};
}

Patch parsePatchText(const std::string& text, const std::string& source,
                     const std::string& folder) {
    Patch patch;
    // When the text starts with these three bytes, they are skipped, so the first statement's
    // keyword is read without them.
    const bool marked = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    std::istringstream lines(marked ? text.substr(3) : text);
    std::string line;
    // Blank and comment-only lines still advance the count, so origins match the file's line
    // numbers.
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const std::string content = stripComment(line);
        if (!content.empty()) {
            parseLine(content, source + ":" + std::to_string(number), folder, patch);
        }
    }
    // A patch must declare at least one instance or input; settings alone are refused.
    if (patch.instances.empty() && patch.inputs.empty()) {
        throw ModhostError(source + ": the patch declares no instance and no input");
    }
    return patch;
}

Patch readPatchFile(const std::string& path) {
    // The standard input is read whole and named stdin in messages, and it is parsed with
    // parsePatchText's default folder.
    if (path == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        return parsePatchText(text.str(), "stdin");
    }
    struct stat info;
    // stat comes first, so a missing path reports errno's text and a folder is refused by name
    // before any open.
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
    // Relative input files are placed beside the patch file through its folder.
    Patch patch = parsePatchText(text.str(), path, host::folderOf(path));
    patch.file = path;
    return patch;
}

bool looksLikeSoundFile(const std::string& path) {
    const std::string name = host::fileName(path);
    // The extension starts at the last dot and is compared in lower case, so Take.WAV and a.b.flac
    // both count.
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        const std::string extension = host::lowerCase(name.substr(dot + 1));
        for (const char* known : {"wav", "wave", "flac", "ogg", "oga", "opus", "aif", "aiff",
                                  "aifc", "caf", "w64", "rf64", "au", "snd", "mp3"}) {
            if (extension == known) {
                return true;
            }
        }
    }
    // Any other existing file that is not a library.
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    // magic starts zeroed, so a file shorter than four bytes, or one that cannot be read, matches
    // neither the ELF nor the MZ header and counts as a sound file.
    char magic[4] = {};
    file.read(magic, sizeof magic);
    return !(std::memcmp(magic, "\177ELF", 4) == 0 || std::memcmp(magic, "MZ", 2) == 0);
}

Patch parseChain(const std::string& text,
                 const std::function<int32_t(const std::string&)>& channelsOf) {
    Patch patch;
    // stages starts with one empty stage and each -> word opens the next, so a leading, trailing
    // or doubled -> leaves an empty stage, which is refused below.
    std::vector<std::vector<std::string>> stages(1);
    for (const auto& word : chainWords(text)) {
        if (word == "->") {
            stages.emplace_back();
        } else {
            stages.back().push_back(word);
        }
    }
    for (std::size_t index = 0; index < stages.size(); ++index) {
        if (stages[index].empty()) {
            fail("chain stage " + std::to_string(index + 1), "names no plug-in");
        }
    }
    // A sound file first: one copy of the rest of the chain per channel.
    std::size_t first = 0;
    int32_t copies = 1;
    // A first stage becomes an input, named input, only when it is a single word that looks like a
    // sound file. Its channel count from channelsOf sets how many copies of the remaining stages
    // are made, each fed from pin 1, 2 and so on.
    if (stages[0].size() == 1 && looksLikeSoundFile(stages[0][0])) {
        patch.inputs.push_back({"input", stages[0][0], "chain stage 1"});
        copies = channelsOf(stages[0][0]);
        first = 1;
    }
    // With a sound file alone, no stage follows and each copy records input.N directly; a chain of
    // plug-ins alone is one copy whose first stage is left unconnected.
    for (int32_t copy = 1; copy <= copies; ++copy) {
        std::optional<PinRef> previous;
        if (first == 1) {
            previous = PinRef{"input", std::to_string(copy)};
        }
        const std::size_t copyStart = patch.instances.size();
        for (std::size_t index = first; index < stages.size(); ++index) {
            const Origin origin = "chain stage " + std::to_string(index + 1);
            const std::string& plugin = stages[index].front();
            // Instances are named after their plug-in's file: module, combverb, module2 ...;
            // the copies for the channels of a file end in _1, _2 ...
            std::string name = stemOf(plugin);
            int repeat = 1;
            // repeat counts the earlier instances of this copy with the same stem: module ->
            // combverb -> module names module, combverb and module2, and with two channels each
            // name gains _1 or _2.
            for (std::size_t other = copyStart; other < patch.instances.size(); ++other) {
                if (stemOf(patch.instances[other].plugin) == name) {
                    ++repeat;
                }
            }
            if (repeat > 1) {
                name += std::to_string(repeat);
            }
            if (copies > 1) {
                name += "_" + std::to_string(copy);
            }
            patch.instances.push_back({name, plugin, origin});
            for (std::size_t w = 1; w < stages[index].size(); ++w) {
                std::string word = stages[index][w];
                std::optional<PatchTime> time;
                // The last @ starts the time, so Pitch=5@2s sets Pitch to 5 at 2 s; what is left
                // must contain =.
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
                // The word becomes name.word, and since the stem holds no dot, the pin is set on
                // this stage's instance.
                patch.settings.push_back(parseSetting(name + "." + word, origin));
                patch.settings.back().time = time;
            }
            // Each stage's first audio input is wired to the previous stage's first audio output;
            // the empty pin names are resolved when the graph is built.
            if (previous) {
                patch.connections.push_back({{*previous}, PinRef{name, ""}, origin});
            }
            previous = PinRef{name, ""};
        }
        // The last stage of each copy is recorded, one channel per copy.
        patch.records.push_back({*previous, "chain"});
    }
    return patch;
}

void applySetOption(Patch& patch, const std::string& text) {
    const Origin origin = "--set " + text;
    std::string body = text;
    std::optional<PatchTime> time;
    const auto at = body.rfind('@');
    if (at != std::string::npos) {
        time = parseTime(body.substr(at + 1));
        if (!time) {
            throw UsageError(origin + ": \"" + body.substr(at + 1) +
                             "\" is not a time (like 2, 1.5s, 250ms or 96000 samples)");
        }
        body = body.substr(0, at);
    }
    PinSetting setting;
    try {
        setting = parseSetting(body, origin);
    } catch (const ModhostError& error) {
        // Parse errors become UsageError, so main reports them with status 2.
        throw UsageError(error.what());
    }
    setting.time = time;
    // Times match when both are absent or when amount and unit agree: 2s and 2000ms both hold 2
    // seconds and match, while 96000 samples does not.
    const auto sameTime = [&time](const std::optional<PatchTime>& other) {
        return time.has_value() == other.has_value() &&
               (!time || (time->amount == other->amount && time->inSamples == other->inSamples));
    };
    auto& settings = patch.settings;
    // Any setting for the same pin text at the same time is removed before the new one is
    // appended, so --set replaces the patch's line. osc.Pitch matches osc."Pitch" because both
    // unquote to the same text.
    settings.erase(std::remove_if(settings.begin(), settings.end(),
                                  [&](const PinSetting& existing) {
                                      return existing.pin.text() == setting.pin.text() &&
                                             sameTime(existing.time);
                                  }),
                   settings.end());
    settings.push_back(setting);
}

}  // namespace modhost
