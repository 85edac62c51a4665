// What users carry over from other tools: list, --set, a patch from the standard input,
// --version, -q, info --json, a byte-order mark, --record as one list, and a warning for a change
// that comes after the end.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "modhost_run.h"
#include "sound_file.h"

using cli::ScratchFolder;

namespace {

std::string module() {
    return cli::pluginPath("module");
}

std::string probeFolder() {
    const std::string folder = CLI_PROBE_DIR;
    return folder.substr(0, folder.size() - 1);
}

bool anyLineMatches(const std::vector<std::string>& lines, const std::string& pattern) {
    const std::regex expression(pattern);
    for (const auto& line : lines) {
        if (std::regex_match(line, expression)) {
            return true;
        }
    }
    return false;
}

TEST(List, ShowsEachPluginAndABrokenOneWithoutDying) {
    ScratchFolder folder;
    const auto build = cli::runModhost(folder, {"list"});
    ASSERT_EQ(build.exitStatus, 0) << build.err;
    EXPECT_TRUE(anyLineMatches(build.outLines(), R"(  Cloister +.*/combverb\.so +4  2120)"))
        << build.out;
    EXPECT_TRUE(anyLineMatches(build.outLines(), R"(  Partiola +.*/module\.so +41  2150)"))
        << build.out;

    // The probes that hang cost the --timeout each.
    const auto probes =
        cli::runModhost(folder, {"list", "--plugins", probeFolder(), "--timeout", "5"});
    ASSERT_EQ(probes.exitStatus, 0) << probes.err;
    EXPECT_TRUE(anyLineMatches(probes.outLines(), R"([0-9]+ plug-in files in .*)")) << probes.out;
    EXPECT_TRUE(anyLineMatches(probes.outLines(), R"(  CLI Probe +.*/cli_probe\.so +3  2150)"))
        << probes.out;
    EXPECT_TRUE(
        anyLineMatches(probes.outLines(),
                       // A crash, or under a sanitizer its report and exit.
                       R"(  - +.*/cli_probe_load_crash\.so +broken: the plug-in )"
                       R"((crashed( while loading)? \(signal 11, .*\)|ended the process .*))"))
        << probes.out;
}

// A name is looked up past a library that crashes, and a file of the working folder that is no
// plug-in does not hide the build's plug-in of that name.
TEST(List, LookingUpANameSurvivesBrokenLibrariesAndStrayFiles) {
    ScratchFolder folder;
    // info and validate search alike; their --timeout bounds each library's answer, so the
    // probes that hang cost that long and no more.
    for (const char* command : {"info", "validate"}) {
        SCOPED_TRACE(command);
        const auto missing = cli::runModhost(
            folder, {command, "Nothing", "--plugins", probeFolder(), "--timeout", "5"});
        EXPECT_EQ(missing.exitStatus, 1);
        EXPECT_EQ(missing.errLines().size(), 1u) << missing.err;
        EXPECT_EQ(missing.err.rfind("modhost: no plug-in \"Nothing\"", 0), 0u) << missing.err;
    }

    folder.write("combverb", "notes about the reverb");
    const auto info = cli::runModhost(folder, {"info", "combverb"});
    ASSERT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_TRUE(anyLineMatches(info.outLines(), R"(  file: +.*/plugins/combverb\.so)")) << info.out;
}

// --set over a chain's and a patch's own values, from the start or at a time.
TEST(Conventions, SetOverridesThePatchsValues) {
    ScratchFolder folder;
    folder.write("tone.patch", "instance osc " + module() +
                                   "\nset osc.Pitch = 5\nset osc.Lv1 = 5\nat 0.5s set "
                                   "osc.Pitch = 3\nduration 1s\n");
    struct Case {
        std::vector<std::string> arguments;
        double first;   // Hz in the first half
        double second;  // and in the second
    };
    const Case cases[] = {
        {{"render", "tone.patch"}, 440.0, 110.0},
        {{"render", "tone.patch", "--set", "osc.Pitch=6"}, 880.0, 110.0},
        {{"render", "--set", "osc.Pitch=6", "--set", "osc.Pitch=4@0.5s", "tone.patch"},
         880.0,
         220.0},
        {{"render", "--chain", module() + " Pitch=5 Lv1=5", "--duration", "1", "--set",
          "module.Pitch=4", "--set", "module.Pitch=7@24000 samples"},
         220.0,
         1760.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        auto arguments = c.arguments;
        arguments.insert(arguments.end(), {"-o", "out.wav"});
        const auto result = cli::runModhost(folder, arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const auto sound = cli::readSoundFile(folder.file("out.wav"));
        ASSERT_TRUE(sound);
        EXPECT_NEAR(cli::toneFrequency(sound->channel(0, 0, 24000), 48000), c.first, 0.2);
        EXPECT_NEAR(cli::toneFrequency(sound->channel(0, 24000, 48000), 48000), c.second, 0.2);
    }
}

// From the standard input, with a byte-order mark, quietly; and the same patch from a file with
// a --record before its name.
TEST(Conventions, APatchFromTheStandardInputWithAByteOrderMark) {
    ScratchFolder folder;
    const std::string patch = "\xEF\xBB\xBFinstance osc " + module() +
                              "\nset osc.Pitch = 5\nset osc.Lv1 = 5\nduration 0.5s\n";
    const auto piped =
        cli::runModhostWithInput(folder, {"render", "-", "-o", "piped.wav", "-q"}, patch);
    ASSERT_EQ(piped.exitStatus, 0) << piped.err;
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, "");
    const auto sound = cli::readSoundFile(folder.file("piped.wav"));
    ASSERT_TRUE(sound);
    EXPECT_NEAR(cli::toneFrequency(sound->samples, 48000), 440.0, 0.2);

    folder.write("song.patch", patch);
    const auto named = cli::runModhost(folder, {"render", "--record", "osc.Output", "song.patch"});
    ASSERT_EQ(named.exitStatus, 0) << named.err;
    const auto fromFile = cli::readSoundFile(folder.file("song.wav"));
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->samples, sound->samples);
}

TEST(Conventions, VersionAndInfoAsJson) {
    ScratchFolder folder;
    const auto version = cli::runModhost(folder, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(modhost [0-9.]+ \(libsndfile-[0-9.]+, )"
                                                         R"(libsamplerate-[0-9.]+\)\n)")))
        << version.out;

    const auto info = cli::runModhost(folder, {"info", "--json", cli::pluginPath("combverb")});
    ASSERT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_TRUE(std::regex_match(
        info.out,
        std::regex(R"(\{"name": "Cloister", "file": ".*/combverb\.so", "identifier": "Cloister", )"
                   R"("interface_version": 2120, "about": ".*", "pins": \[)"
                   R"(\{"index": 0, "name": "Input", "direction": "in", "type": "Audio", )"
                   R"("default": "1", "range": null\}, .*\{"index": 3, "name": "Output", .*\}\]\}
)"))) << info.out;
    const auto choices = cli::runModhost(folder, {"info", "--json", module()});
    ASSERT_EQ(choices.exitStatus, 0) << choices.err;
    EXPECT_NE(choices.out.find(R"("choices": [{"label": "32", "value": 5}, {"label": "64", )"),
              std::string::npos)
        << choices.out;
}

TEST(Conventions, AChangeAfterTheEndIsWarnedAbout) {
    ScratchFolder folder;
    folder.write("late.patch", "instance osc " + module() +
                                   "\nset osc.Lv1 = 5\nduration 1s\nat 0.5s set osc.Pitch = 1\n"
                                   "at 2s set osc.Pitch = 2\n");
    const auto result = cli::runModhost(folder, {"render", "late.patch"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err,
              "modhost: warning: late.patch:5: this change at sample 96000 comes after the end "
              "(48000 samples) and has no effect\n");
}

}  // namespace
