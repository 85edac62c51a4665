// Bad input: one line naming what was wrong, a non-zero exit status, and nothing left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "modhost_run.h"

using cli::ScratchFolder;

namespace {

// One invocation of modhost that must fail: the arguments to run, an optional patch to write
// first, and the single standard-error line and exit status it must produce.
struct ErrorCase {
    // Passed to SCOPED_TRACE, so a failing expectation names the case it came from.
    const char* what;
    // Each argument goes through substitute() on its own, so a placeholder may sit inside a longer
    // argument, as in "{module} Pitch=5", and becomes the plug-in's full path there.
    std::vector<std::string> arguments;  // {module}, {combverb} and {no_exports} stand for files
    // When given, song.patch is also the one work file the test expects to find afterwards;
    // without it the folder must end up empty.
    const char* patch;                   // written to song.patch first, unless null
    // Used with std::regex_match, which must match the whole line, so most patterns end in " .*"
    // to cover any hint the message goes on with.
    const char* message;                 // matches the whole line after "modhost: "
    // The table expects 2 for mistakes in options such as --rate, --block, --duration, --format or
    // an unknown option, and 1 for the same kind of mistake inside a patch, for example "--rate 0"
    // against "rate 500" on a patch line.
    int exitStatus;
};

// Every case runs in a fresh scratch folder, so the order of the entries does not matter and no
// case sees files another one left.
const ErrorCase ErrorCases[] = {
    {"missing plug-in file",
     {"render", "--chain", "./missing.so Pitch=1", "-o", "out.wav"},
     nullptr,
     R"(chain stage 1: no plug-in file \./missing\.so)",
     1},
    {"a file that is no plug-in",
     {"render", "song.patch"},
     "instance a ./song.patch\n",
     R"(song\.patch:1: \./song\.patch is not a plug-in: it is no shared library)",
     1},
    {"a library without the entries",
     {"render", "--chain", "{no_exports}", "-o", "out.wav"},
     nullptr,
     R"(chain stage 1: .*/probe_no_exports\.so is not a module plug-in: it does not export )"
     R"(getModuleProperties)",
     1},
    {"unknown pin",
     {"render", "--chain", "{module} Pich=5", "-o", "out.wav"},
     nullptr,
     R"(chain stage 1: module has no pin "Pich" \(modhost info .*/module\.so lists its pins\))",
     1},
    {"unknown choice",
     {"render", "--chain", "{module} \"Table Size\"=5000", "-o", "out.wav"},
     nullptr,
     R"(chain stage 1: "5000" is not a choice of module\.Table Size \(choices: 32, 64, .*, )"
     R"(16384\))",
     1},
    // Found by fuzzing: the sample count once overflowed its conversion.
    {"a duration beyond 64 bits of samples",
     {"render", "song.patch"},
     "instance osc {module}\nduration 1e300 samples\n",
     R"(song\.patch:2: the duration 1e\+300 samples is too long: sample times must fit 32 )"
     R"(bits .*)",
     1},
    {"value that does not parse",
     {"render", "song.patch"},
     "instance osc {module}\nset osc.Pitch = five\n",
     R"(song\.patch:2: osc\.Pitch: "five" is not a value \(volts like 5 or 5V, or a sample )"
     R"(value like 0\.5 raw\))",
     1},
    {"value beyond the float range",
     {"render", "--chain", "{module} Lv1=1e40", "-o", "out.wav"},
     nullptr,
     R"(chain stage 1: module\.Lv1: "1e40" is beyond the range of a sample value)",
     1},
    {"value for an output",
     {"render", "song.patch"},
     "instance osc {module}\nset osc.Output = 1\n",
     R"(song\.patch:2: osc\.Output is an output; only inputs take values)",
     1},
    {"input connected twice",
     {"render", "song.patch"},
     "instance osc {module}\ninstance rev {combverb}\n"
     "connect osc.Output -> rev.Input\nconnect osc.Output -> rev.Input\n",
     R"(song\.patch:4: rev\.Input is connected twice \(first at song\.patch:3\))",
     1},
    {"cycle",
     {"render", "song.patch"},
     "instance a {module}\ninstance b {combverb}\ninstance c {combverb}\n"
     "connect a.Output -> b.Input\nconnect b.Output -> a.Pitch\nconnect b.Output -> c.Input\n",
     R"(song\.patch:5: the patch has a cycle: connections loop through a, b)",
     1},
    {"output folder missing",
     {"render", "--chain", "{module} Pitch=5", "-o", "missing/out.wav"},
     nullptr,
     R"(cannot write missing/out\.wav: No such file or directory)",
     1},
    {"output is a folder",
     {"render", "--chain", "{module} Pitch=5", "-o", "."},
     nullptr,
     R"(cannot write \.: it is a folder)",
     1},
    {"recording an input",
     {"render", "--chain", "{module}", "--record", "module.Pitch", "-o", "out.wav"},
     nullptr,
     R"(--record: module\.Pitch is not an audio output and cannot be recorded)",
     1},
    {"unknown format",
     {"render", "--chain", "{module}", "--format", "mp3", "-o", "out.wav"},
     nullptr,
     R"(unknown format "mp3" \(float, pcm16 or pcm24\) \(modhost --help lists the options\))",
     2},
    {"output of no known type",
     {"render", "--chain", "{module}", "-o", "out.mp3"},
     nullptr,
     R"(cannot tell the format of out\.mp3 from its name: it should end in \.wav, \.flac, )"
     R"(\.ogg, \.aiff or \.caf .*)",
     2},
    {"float in FLAC",
     {"render", "--chain", "{module}", "--format", "float", "-o", "out.flac"},
     nullptr,
     R"(FLAC holds no float samples: use --format pcm16 or pcm24 .*)",
     2},
    {"sample rate zero",
     {"render", "--chain", "{module}", "--rate", "0", "-o", "out.wav"},
     nullptr,
     R"(--rate: the sample rate must be a whole number of Hz from 1000 to 1000000 .*)",
     2},
    {"block size zero",
     {"render", "--chain", "{module}", "--block", "0", "-o", "out.wav"},
     nullptr,
     R"(--block: the block size must be from 1 to 65536 samples .*)",
     2},
    {"format by a container's name",
     {"render", "--chain", "{module}", "--format", "wav", "-o", "out.wav"},
     nullptr,
     R"(unknown format "wav" .*)",
     2},
    {"chain without an output",
     {"render", "--chain", "{module}"},
     nullptr,
     R"(render --chain needs an output \(-o FILE, -o - or -n\) .*)",
     2},
    {"patch from the standard input without an output",
     {"render", "-"},
     nullptr,
     R"(a patch from the standard input needs an output \(-o FILE, or -n\) .*)",
     2},
    {"an output and no output",
     {"render", "--chain", "{module}", "-o", "out.wav", "-n"},
     nullptr,
     R"(give -o or -n, not both .*)",
     2},
    {"a patch and a chain",
     {"render", "song.patch", "--chain", "{module}", "-o", "out.wav"},
     "instance a {module}\n",
     R"(give a patch file or --chain, not both .*)",
     2},
    {"duration that does not parse",
     {"render", "--chain", "{module}", "--duration", "long", "-o", "out.wav"},
     nullptr,
     R"(--duration: "long" is not a duration .*)",
     2},
    {"duration beyond the sample clock",
     {"render", "--chain", "{module}", "--duration", "1e15", "-o", "out.wav"},
     nullptr,
     R"(--duration: the duration 1e\+15 s is too long: sample times must fit 32 bits \(at most )"
     R"(2147483647 samples\) .*)",
     2},
    {"duration of no sample",
     {"render", "--chain", "{module}", "--duration", "0", "-o", "out.wav"},
     nullptr,
     R"(--duration: the duration is shorter than one sample .*)",
     2},
    {"tail that does not parse",
     {"render", "--chain", "{module}", "--tail", "forever", "-o", "out.wav"},
     nullptr,
     R"(--tail: "forever" is not a time .*)",
     2},
    {"--set without a value",
     {"render", "--chain", "{module}", "--set", "module.Pitch", "-o", "out.wav"},
     nullptr,
     R"(--set module\.Pitch: expected INSTANCE\.PIN = VALUE .*)",
     2},
    {"--set at no time",
     {"render", "--chain", "{module}", "--set", "module.Pitch=1@soon", "-o", "out.wav"},
     nullptr,
     R"(--set module\.Pitch=1@soon: "soon" is not a time .*)",
     2},
    {"a mistyped number",
     {"render", "--chain", "{module}", "--rate", "fast", "-o", "out.wav"},
     nullptr,
     R"(.*--rate.* \(modhost --help lists the options\))",
     2},
    {"patch rate out of range",
     {"render", "song.patch"},
     "instance a {module}\nrate 500\n",
     R"(song\.patch:2: the sample rate must be a whole number of Hz from 1000 to 1000000)",
     1},
    {"patch duration of no sample",
     {"render", "song.patch"},
     "instance a {module}\n\nduration 0s\n",
     R"(song\.patch:3: the duration is shorter than one sample)",
     1},
    {"patch duration beyond the sample clock",
     {"render", "song.patch"},
     "duration 1e9 s\ninstance a {module}\n",
     R"(song\.patch:1: the duration 1000000000 s is too long: sample times must fit 32 bits .*)",
     1},
    {"change beyond the sample clock",
     {"render", "song.patch"},
     "instance a {module}\nat 1e15 set a.Pitch = 1\n",
     R"(song\.patch:2: the time 1e\+15 s is too large: sample times must fit 32 bits \(at )"
     R"(most 2147483647 samples\))",
     1},
    {"value given twice for one time",
     {"render", "song.patch"},
     "instance a {module}\nat 1s set a.Pitch = 1\nset a.Lv1 = 2\nat 48000 samples set "
     "a.Pitch = 2\n",
     R"(song\.patch:4: a\.Pitch is given a value twice for the same time \(first at )"
     R"(song\.patch:2\))",
     1},
    {"starting value given twice",
     {"render", "song.patch"},
     "instance a {module}\nset a.Pitch = 1\nset a.Pitch = 2\n",
     R"(song\.patch:3: a\.Pitch is given a value twice for the same time \(first at )"
     R"(song\.patch:2\))",
     1},
    {"output is the patch file",
     {"render", "song.patch", "-o", "song.patch"},
     "instance a {module}\n",
     R"(refusing to write song\.patch: it is an input of this render)",
     1},
    {"sound file that cannot be read",
     {"render", "song.patch", "-o", "out.wav"},
     "input take missing.wav\ninstance a {combverb}\nconnect take.1 -> a.Input\nrate 48000\n",
     R"(song\.patch:1: cannot read sound file missing\.wav: .*)",
     1},
    {"a file that is no sound",
     {"render", "song.patch", "-o", "out.wav"},
     "input take song.patch\n",
     R"(song\.patch:1: cannot read sound file song\.patch: .*)",
     1},
    {"missing patch file",
     {"render", "nope.patch"},
     nullptr,
     R"(cannot read patch file nope\.patch: No such file or directory)",
     1},
    {"unknown statement",
     {"render", "song.patch"},
     "instance a {module}\nplay a\n",
     R"(song\.patch:2: unknown statement "play" \(expected .*\))",
     1},
    {"time that does not parse",
     {"render", "song.patch"},
     "instance a {module}\nat soon set a.Pitch = 1\n",
     R"(song\.patch:2: "soon" is not a time \(like 2, 1\.5s, 250ms or 96000 samples\))",
     1},
    {"info of a missing file",
     {"info", "./nothing.so"},
     nullptr,
     R"(no plug-in file \./nothing\.so)",
     1},
    {"validate of a file that is no plug-in",
     {"validate", "song.patch"},
     "instance a b\n",
     R"(song\.patch is not a plug-in: it is no shared library)",
     1},
    {"list of a missing folder",
     {"list", "--plugins", "nowhere"},
     nullptr,
     R"(no plug-in folder nowhere)",
     1},
    {"unknown option",
     {"render", "--speed", "2"},
     nullptr,
     R"(.*--speed.* \(modhost --help lists the options\))",
     2},
};

// Replaces each placeholder with the path cli::pluginPath gives for that plug-in; the text is
// taken by value and the changed copy is returned.
std::string substitute(std::string text) {
    const std::pair<const char*, std::string> names[] = {
        {"{module}", cli::pluginPath("module")},
        {"{combverb}", cli::pluginPath("combverb")},
        {"{no_exports}", cli::pluginPath("probe_no_exports")}};
    // Placeholders are handled one name after another, each until no occurrence of it is left in
    // the text.
    for (const auto& [name, path] : names) {
        // The search starts again from the beginning after every replacement, so two occurrences
        // of one placeholder in a patch are both replaced.
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
            // Replaces exactly the placeholder's characters, e.g. the 8 of "{module}", with the
            // whole path; the rest of the argument stays as written.
            text.replace(at, std::string(name).size(), path);
        }
    }
    return text;
}

// For each case: write the patch if there is one, run modhost with the substituted arguments, then
// check the status, the one error line, an empty standard output and an unchanged folder.
TEST(Errors, EachGetsOneLineANonZeroStatusAndLeavesNothingBehind) {
    for (const ErrorCase& c : ErrorCases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        // The work files the folder must still hold after the run: song.patch when the case wrote
        // it, otherwise none, so any output or temporary file left behind fails the comparison.
        std::vector<std::string> before;
        if (c.patch != nullptr) {
            folder.write("song.patch", substitute(c.patch));
            before.push_back("song.patch");
        }
        std::vector<std::string> arguments;
        for (const auto& argument : c.arguments) {
            arguments.push_back(substitute(argument));
        }
        // The arguments go through substitute() one by one, the same way the patch text did.
        const auto result = cli::runModhost(folder, arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        const auto lines = result.errLines();
        // ASSERT_EQ returns from the whole test function, so a case that prints other than one
        // line also stops the cases after it.
        ASSERT_EQ(lines.size(), 1u) << result.err;
        // The "modhost: " prefix is added here, so each message in the table starts right after
        // it.
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string("modhost: ") + c.message)))
            << lines[0];
        // Errors go only to the standard error; nothing may reach the standard output.
        EXPECT_EQ(result.out, "");
        // Compared as a list, so an extra file, such as an unfinished out.wav or a temporary
        // beside it, counts as a failure.
        EXPECT_EQ(folder.workFiles(), before);
    }
}

// Reads the file in binary mode, so its bytes are compared exactly, with no line-ending
// translation.
std::string contentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Stopped midway, a render removes its unfinished file and leaves the earlier one in place.
TEST(Errors, AnInterruptedRenderLeavesNoFileBehind) {
    // Both signals go through the same check, each in its own folder, on a render started fresh.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ScratchFolder folder;
        // Stands for an earlier render's result; its text must be unchanged after the interrupted
        // run.
        folder.write("out.wav", "an earlier render");
        // 3000 s at 192000 Hz is 576000000 samples, still under the 2147483647-sample limit, and
        // long enough that the render is still running when the signal comes.
        cli::RunningModhost render(
            folder, {"render", "--chain", cli::pluginPath("module") + " Pitch=5 Lv1=5", "--rate",
                     "192000", "--duration", "3000s", "-o", "out.wav"});
        // The render is under way once its temporary file shows beside the target.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls every 5 ms for up to 60 s until a second work file, the render's temporary, shows
        // up beside out.wav.
        while (folder.workFiles().size() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // If the temporary never appeared, the test stops here and sends no signal to a render
        // that may not have started.
        ASSERT_EQ(folder.workFiles().size(), 2u) << "no temporary file appeared";
        // Sent only once the render is known to be writing, so the run cannot have finished yet.
        render.signal(signal);
        const auto result = render.wait();
        // An interruption exits with status 1 and one line naming the target that was not written.
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "modhost: interrupted; out.wav was not written\n");
        // Only out.wav remains, so the temporary was removed and not left behind.
        EXPECT_EQ(folder.workFiles(), std::vector<std::string>{"out.wav"});
        // The earlier content survives, so the unfinished render never replaced the target.
        EXPECT_EQ(contentOf(folder.file("out.wav")), "an earlier render");
    }
}

}  // namespace
