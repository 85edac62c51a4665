// `modhost validate`: it passes the real plug-ins and the well-behaved probe, and fails each
// deliberately broken probe on the check that concerns its fault, with a line saying what it did.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "modhost_run.h"

using cli::ScratchFolder;

namespace {

// "PASS  name: detail" lines of one verdict.
std::vector<std::string> linesOf(const cli::RunResult& result, const std::string& verdict) {
    std::vector<std::string> found;
    for (const auto& line : result.outLines()) {
        if (line.rfind(verdict + "  ", 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

TEST(Validate, PassesWellBehavedPlugins) {
    for (const std::string& plugin :
         {cli::pluginPath("module"), cli::pluginPath("combverb"), cli::cliProbePath("cli_probe")}) {
        SCOPED_TRACE(plugin);
        ScratchFolder folder;
        const auto result =
            cli::runModhost(folder, {"validate", plugin, "--seed", "7", "--timeout", "600"});
        EXPECT_EQ(result.exitStatus, 0) << result.out;
        const auto lines = result.outLines();
        ASSERT_GE(lines.size(), 3u) << result.out;
        EXPECT_EQ(lines.front(), "validating " + plugin + " (seed 7; --seed 7 repeats this run)");
        EXPECT_EQ(lines.back().rfind("valid: ", 0), 0u) << lines.back();
        EXPECT_EQ(linesOf(result, "FAIL"), std::vector<std::string>{});
        // Every line between is one check's verdict; only the denormal cost may warn.
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
            EXPECT_TRUE(std::regex_match(lines[i], std::regex("(PASS|WARN|SKIP)  [a-z/, ]+: .+")))
                << lines[i];
        }
        for (const auto& line : linesOf(result, "WARN")) {
            EXPECT_EQ(line.rfind("WARN  denormal input cost: ", 0), 0u) << line;
        }
    }
}

struct BrokenCase {
    const char* plugin;
    const char* failLine;  // matches the whole FAIL line of the check concerned
    bool onlyFailure;      // no other check fails
};

const BrokenCase BrokenCases[] = {
    {"cli_probe_allocates",
     R"(FAIL  no allocation in process: \d+ memory allocations in \d+ process calls)", true},
    {"cli_probe_nan",
     R"(FAIL  random inputs: NaN at sample \d+ of "Out" in block \d+ of random input)", false},
    {"cli_probe_opcodes",
     R"(FAIL  unknown opcodes: opcode 4 before Open answers 1; unknown opcodes answer 0)", true},
    {"cli_probe_exports",
     R"(FAIL  exports: exports cliProbeBuildNumber besides getModuleProperties and makeModule; )"
     R"(a plug-in exports exactly those two)",
     true},
    // A crash, or under a sanitizer its report and exit.
    {"cli_probe_crash",
     R"(FAIL  process before open: the plug-in (crashed \(signal 11, .*\)|ended the process .*))",
     true},
    {"cli_probe_offset",
     R"(FAIL  block sizes: the call for samples \d+\.\.\d+ wrote sample \d+ at block size \d+)",
     true},
};

TEST(Validate, FailsEachBrokenPluginWithALineOnItsFault) {
    for (const BrokenCase& c : BrokenCases) {
        SCOPED_TRACE(c.plugin);
        ScratchFolder folder;
        const auto result = cli::runModhost(
            folder, {"validate", cli::cliProbePath(c.plugin), "--seed", "11", "--timeout", "600"});
        EXPECT_EQ(result.exitStatus, 1);
        const auto failures = linesOf(result, "FAIL");
        const std::regex expected(c.failLine);
        bool found = false;
        for (const auto& line : failures) {
            found = found || std::regex_match(line, expected);
        }
        EXPECT_TRUE(found) << "no line matches " << c.failLine << " in\n" << result.out;
        if (c.onlyFailure) {
            EXPECT_EQ(failures.size(), 1u) << result.out;
        }
        const auto lines = result.outLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("NOT VALID: ", 0), 0u) << lines.back();
    }
}

// A plug-in that crashes or hangs before any instance exists, or makes none, fails the check that
// met it with a line saying what happened; the checks that need what it could not give are skipped
// with a line pointing to it, and validate finishes with its summary.
struct EarlyFaultCase {
    const char* plugin;
    const char* failLine;  // the one FAIL line
    const char* skipped;   // the detail of the skipped checks, or null
    std::size_t skipCount;
    const char* timeout;  // short where the plug-in hangs, else ample
};

const char* const NoLibrary = R"(the library does not load \(see "load"\))";
const char* const NoInstance = R"(no instance to check: makeModule fails \(see "instance"\))";

const EarlyFaultCase EarlyFaultCases[] = {
    // A crash, or under a sanitizer its report and exit.
    {"cli_probe_load_crash",
     R"(FAIL  load: the plug-in (crashed while loading \(signal \d+, .*\)|)"
     R"(ended the process while loading \(exit status \d+\)))",
     NoLibrary, 15, "600"},
    {"cli_probe_load_hang", R"(FAIL  load: the plug-in hangs while loading: no return within 2 s)",
     NoLibrary, 15, "2"},
    {"cli_probe_properties_crash",
     R"(FAIL  descriptor: the plug-in (crashed in getModuleProperties \(signal \d+, .*\)|)"
     R"(ended the process in getModuleProperties \(exit status \d+\)))",
     nullptr, 0, "600"},
    {"cli_probe_make_hang",
     R"(FAIL  instance: the plug-in hangs in makeModule: no return within 2 s)", NoInstance, 13,
     "2"},
    // Refused once, in one line, not once per check.
    {"cli_probe_refuses",
     R"(FAIL  instance: .*/cli_probe_refuses\.so: makeModule refused to make an instance; the )"
     R"(checks that need an instance cannot run)",
     NoInstance, 13, "600"},
};

TEST(Validate, APluginThatCrashesOrHangsEarlyFailsOneCheckAndTheRunFinishes) {
    for (const EarlyFaultCase& c : EarlyFaultCases) {
        SCOPED_TRACE(c.plugin);
        ScratchFolder folder;
        const auto result = cli::runModhost(folder, {"validate", cli::cliProbePath(c.plugin),
                                                     "--seed", "5", "--timeout", c.timeout});
        EXPECT_EQ(result.exitStatus, 1);
        const auto failures = linesOf(result, "FAIL");
        ASSERT_EQ(failures.size(), 1u) << result.out;
        EXPECT_TRUE(std::regex_match(failures[0], std::regex(c.failLine))) << failures[0];
        if (c.skipped != nullptr) {
            const std::regex skipLine(std::string(R"(SKIP  [a-z/, ]+: )") + c.skipped);
            std::size_t count = 0;
            for (const auto& line : linesOf(result, "SKIP")) {
                count += std::regex_match(line, skipLine) ? 1 : 0;
            }
            EXPECT_EQ(count, c.skipCount) << result.out;
        }
        const auto lines = result.outLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("NOT VALID: ", 0), 0u) << lines.back();
    }
}

// The random values come from the seed alone: the same seed finds the same fault at the same
// sample.
TEST(Validate, TheSeedRepeatsARun) {
    ScratchFolder folder;
    const std::string plugin = cli::cliProbePath("cli_probe_nan");
    const auto first =
        cli::runModhost(folder, {"validate", plugin, "--seed", "12345", "--timeout", "600"});
    const auto second =
        cli::runModhost(folder, {"validate", plugin, "--seed", "12345", "--timeout", "600"});
    ASSERT_EQ(first.exitStatus, 1);
    const auto failures = linesOf(first, "FAIL");
    ASSERT_FALSE(failures.empty()) << first.out;
    EXPECT_EQ(linesOf(second, "FAIL"), failures);
}

}  // namespace
