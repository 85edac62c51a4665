// `modhost info`: the descriptor and the pin table of each real plug-in, found by file or by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "modhost_run.h"

namespace {

struct InfoCase {
    const char* plugin;  // a plug-in of the build, or a module's name
    bool byName;
    std::vector<const char*> mustMatch;  // regular expressions, each matching one whole line
};

const InfoCase InfoCases[] = {
    {"module",
     false,
     {"Partiola", R"(  identifier: +Partiola)", R"(  interface version: 2150)",
      R"(    Partiola v1\.0)", R"(41 pins .*)",
      // index, name, direction, type, default, choices with their values
      R"( +0  Pitch +in +Audio +0 V +-)", R"( +1  Output +out +Audio +- +-)",
      R"( +18  R1 +in +Audio +1 V +256,1,256,1)",
      R"( +38  Table Size +in +Enum +4096 +32=5, 64=6, 128=7, .*, 16384=14)",
      R"( +37  HrmAmps +in +Enum +1/H +Equal=0, 1/H=1, 1/HH=2, 1/HHH=3)",
      R"( +40  Freq Mode +in \(3\) +Enum +1 Volt/Octave +1 Volt/Octave=0, 1 Volt/kHz=1)"}},
    {"combverb",
     false,
     {"Cloister", R"(  interface version: 2120)", R"(4 pins .*)",
      R"( +0  Input +in +Audio +1 V +-)", R"( +1  Size +in +Audio +5 V +-)",
      R"( +3  Output +out +Audio +- +-)"}},
    // By the module's own name, looked up among the build's plug-ins.
    {"Cloister", true, {"Cloister", R"(  file: +.*/combverb\.so)"}},
};

TEST(Info, DescribesTheDescriptorAndEveryPin) {
    for (const InfoCase& c : InfoCases) {
        SCOPED_TRACE(c.plugin);
        cli::ScratchFolder folder;
        const std::string plugin = c.byName ? c.plugin : cli::pluginPath(c.plugin);
        const auto result = cli::runModhost(folder, {"info", plugin, "--timeout", "600"});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const auto lines = result.outLines();
        for (const char* pattern : c.mustMatch) {
            const std::regex expression(pattern);
            bool found = false;
            for (const auto& line : lines) {
                found = found || std::regex_match(line, expression);
            }
            EXPECT_TRUE(found) << "no line matches " << pattern << " in\n" << result.out;
        }
    }
}

// The probe's about text ends in a line of 5000 characters: the text shows it whole, not cut at
// the size of a line buffer.
TEST(Info, ShowsALongLineWhole) {
    cli::ScratchFolder folder;
    const auto result =
        cli::runModhost(folder, {"info", cli::cliProbePath("cli_probe"), "--timeout", "600"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto lines = result.outLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    " + std::string(5000, 'x')), lines.end());
}

// A plug-in that crashes or hangs while loading or describing itself costs one line on the
// standard error, not modhost.
struct InfoFaultCase {
    const char* plugin;
    const char* message;  // the last line of the standard error, after "modhost: "
    const char* timeout;  // short where the plug-in hangs, else ample
};

const InfoFaultCase InfoFaultCases[] = {
    {"cli_probe_load_crash",
     R"(.*/cli_probe_load_crash\.so: the plug-in (crashed while loading \(signal \d+, .*\)|)"
     R"(ended the process while loading \(exit status \d+\)))",
     "600"},
    {"cli_probe_load_hang",
     R"(.*/cli_probe_load_hang\.so: the plug-in hangs while loading: no return within 2 s)", "2"},
    {"cli_probe_make_hang",
     R"(.*/cli_probe_make_hang\.so: the plug-in hangs while making an instance and reading its )"
     R"(pins: no return within 2 s)",
     "2"},
    {"cli_probe_refuses", R"(.*/cli_probe_refuses\.so: makeModule refused to make an instance)",
     "600"},
};

TEST(Info, APluginThatCrashesOrHangsGetsOneLine) {
    for (const InfoFaultCase& c : InfoFaultCases) {
        SCOPED_TRACE(c.plugin);
        cli::ScratchFolder folder;
        const auto result =
            cli::runModhost(folder, {"info", cli::cliProbePath(c.plugin), "--timeout", c.timeout});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, "");
        const auto lines = result.errLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(
            std::regex_match(lines.back(), std::regex(std::string("modhost: ") + c.message)))
            << lines.back();
    }
}

}  // namespace
