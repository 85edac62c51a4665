// Where a render goes: a pipe, nowhere (--null), a device, a FIFO, a symbolic link, each left as
// what it was; never onto one of its own inputs; in the format its name asks for, readable back.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "modhost_run.h"
#include "sound_file.h"

using cli::ScratchFolder;

namespace {

// Every render here uses this one chain entry, so outputs written by different routes can be
// compared sample for sample.
std::string tone() {
    return cli::pluginPath("module") + " Pitch=5 Lv1=5 Lv2=2";
}

std::string contentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The same render written to a plain file, to compare with.
cli::SoundFile reference(const ScratchFolder& folder, const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"render", "--chain", tone()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // "../" puts the file in the root rather than `work`, so tests that list `work` do not see it.
    arguments.insert(arguments.end(), {"-o", "../reference.wav"});
    const auto result = cli::runModhost(folder, arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // A failed read gives an empty SoundFile, which then fails the sample comparison instead of
    // crashing the test.
    return cli::readSoundFile(folder.root() + "/reference.wav").value_or(cli::SoundFile{});
}

// sox reads the render from a pipe, without a warning, and gets every sample; modhost's report
// goes to the standard error, out of the pipe's way.
TEST(Output, StandardOutputFeedsAPipeReader) {
    ScratchFolder folder;
    // tee keeps a copy of the piped bytes; sox stat prints to the standard error, hence 2>&1 into
    // grep; the pipeline's status is grep's, so a zero exit also needs at least one matching line.
    const auto result =
        cli::runShell(folder, "\"$MODHOST\" render --chain '" + tone() +
                                  "' --duration 0.5s -o - | tee piped.wav | "
                                  "sox -t wav - -n stat 2>&1 | grep -E 'Samples|WARN'");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // 0.5 s at 48000 Hz is 24000 samples; since out holds only this line, sox printed no warning.
    EXPECT_EQ(result.out, "Samples read:             24000\n");
    // The second line holds measured levels that are not fixed here, so it is taken from the
    // result itself and only its start is checked below.
    EXPECT_EQ(result.err, "wrote -: 0.50 s at 48000 Hz, 1 channel, 32-bit float WAV\n" +
                              result.errLines().at(1) + "\n");
    EXPECT_EQ(result.errLines().at(1).rfind("  module.Output ", 0), 0u);
    const auto piped = cli::readSoundFile(folder.file("piped.wav"));
    ASSERT_TRUE(piped);
    EXPECT_EQ(piped->samples, reference(folder, {"--duration", "0.5s"}).samples);
}

TEST(Output, NullRendersAndReportsWithoutWritingAnything) {
    ScratchFolder folder;
    const auto result =
        cli::runModhost(folder, {"render", "--chain", tone(), "--duration", "0.25s", "-n"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Only the report is written; with no sound on the standard output, the report goes to the
    // standard output here instead of the standard error.
    EXPECT_EQ(folder.workFiles(), std::vector<std::string>{});
    const auto lines = result.outLines();
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[0], "rendered 0.25 s at 48000 Hz, 1 channel (no file written)");
    EXPECT_EQ(lines[1].rfind("  module.Output ", 0), 0u) << lines[1];
}

TEST(Output, ADeviceIsWrittenThroughAndStaysADevice) {
    ScratchFolder folder;
    const auto result = cli::runModhost(
        folder, {"render", "--chain", tone(), "--duration", "0.1s", "-o", "/dev/null"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    struct stat info;
    // stat follows links; after the render /dev/null must still be a character device, not a
    // regular file put in its place.
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    // No temporary file is left behind in `work`.
    EXPECT_EQ(folder.workFiles(), std::vector<std::string>{});
}

TEST(Output, AFifoIsWrittenThroughAndStaysAFifo) {
    ScratchFolder folder;
    const std::string fifo = folder.file("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO blocks until both ends are open, so the reader must run concurrently or
    // modhost's open would wait forever; the reader gets end of file when modhost closes its end.
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), {});
    });
    const auto result = cli::runModhost(
        folder, {"render", "--chain", tone(), "--duration", "0.2s", "-o", "pipe.wav"});
    reader.join();
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    struct stat info;
    // lstat, so the check is on the entry itself and not on whatever it might point to.
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(folder.workFiles(), std::vector<std::string>{"pipe.wav"});
    // The received bytes are saved outside `work` so that the listing below still shows only the
    // FIFO.
    std::ofstream(folder.root() + "/received.wav", std::ios::binary) << received;
    const auto sound = cli::readSoundFile(folder.root() + "/received.wav");
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->samples, reference(folder, {"--duration", "0.2s"}).samples);
}

// A link keeps being a link; the file it names gets the render, also when it does not exist yet.
TEST(Output, ASymbolicLinkStaysALinkAndItsTargetGetsTheFile) {
    for (const bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists ? "existing target" : "dangling link");
        ScratchFolder folder;
        // The link's target "takes/one.wav" is relative and resolves from the link's own folder,
        // `work`.
        mkdir(folder.file("takes").c_str(), 0755);
        if (targetExists) {
            // Text that is not sound, which the render must replace.
            folder.write("takes/one.wav", "an earlier take");
        }
        ASSERT_EQ(symlink("takes/one.wav", folder.file("latest.wav").c_str()), 0);
        const auto result = cli::runModhost(
            folder, {"render", "--chain", tone(), "--duration", "0.1s", "-o", "latest.wav"});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        struct stat info;
        ASSERT_EQ(lstat(folder.file("latest.wav").c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        const auto sound = cli::readSoundFile(folder.file("takes/one.wav"));
        ASSERT_TRUE(sound);
        // 0.1 s at 48000 Hz is 4800 frames.
        EXPECT_EQ(sound->frames, 4800);
        // Neither a temporary file nor a copy of the link is left next to it.
        EXPECT_EQ(folder.workFiles(), (std::vector<std::string>{"latest.wav", "takes"}));
    }
}

// Refused before anything is written, also through a link, whatever the output's name.
TEST(Output, AnInputIsNeverTheOutput) {
    ScratchFolder folder;
    // 4800 samples of 0.25 at 48000 Hz, 0.1 s of input.
    std::vector<float> burst(4800, 0.25f);
    ASSERT_TRUE(cli::writeSoundFile(folder.file("take.wav"), 48000, 1, burst,
                                    SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const std::string original = contentOf(folder.file("take.wav"));
    ASSERT_EQ(symlink("take.wav", folder.file("same.wav").c_str()), 0);
    // Three spellings of the same file: the input's exact name, a link to it, and a path with "./"
    // in front.
    for (const char* output : {"take.wav", "same.wav", "./take.wav"}) {
        SCOPED_TRACE(output);
        const auto result = cli::runModhost(
            folder,
            {"render", "--chain", "take.wav -> " + cli::pluginPath("combverb"), "-o", output});
        EXPECT_EQ(result.exitStatus, 1);
        // Only the exact spelling of the input's name gets "an input"; any other spelling names
        // the input it resolves to.
        const std::string which =
            std::string(output) == "take.wav" ? "an input" : "the input take.wav";
        EXPECT_EQ(result.err, "modhost: refusing to write " + std::string(output) + ": it is " +
                                  which + " of this render\n");
        EXPECT_EQ(contentOf(folder.file("take.wav")), original);
        // Nothing new appears in `work`, so the refusal comes before any output file is opened.
        EXPECT_EQ(folder.workFiles(), (std::vector<std::string>{"same.wav", "take.wav"}));
    }
}

struct FormatCase {
    const char* output;
    const char* format;  // --format, or empty
    int type;            // libsndfile's format bits
    const char* described;
    double tolerance;  // against the float render
};

// For integer formats the tolerance is half a step of the format: 2^23 = 8388608 steps per unit
// for 24 bits, 2^15 = 32768 for 16 bits. An upper-case extension still selects WAV, and FLAC
// without --format gives 24-bit PCM.
const FormatCase FormatCases[] = {
    {"out.wav", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "32-bit float WAV", 0.0},
    {"out.WAV", "pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "24-bit PCM WAV", 0.5 / 8388608},
    {"out.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "24-bit PCM FLAC", 0.5 / 8388608},
    {"out.flac", "pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "16-bit PCM FLAC", 0.5 / 32768},
    {"out.aiff", "pcm16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "16-bit PCM AIFF", 0.5 / 32768},
    {"out.aif", "float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "32-bit float AIFF", 0.0},
    {"out.caf", "", SF_FORMAT_CAF | SF_FORMAT_FLOAT, "32-bit float CAF", 0.0},
    {"out.caf", "pcm24", SF_FORMAT_CAF | SF_FORMAT_PCM_24, "24-bit PCM CAF", 0.5 / 8388608},
    // Lossy: only its length and level are kept.
    {"out.ogg", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis", 0.05},
};

TEST(Output, TheFormatFollowsTheExtensionAndReadsBack) {
    ScratchFolder folder;
    const auto exact = reference(folder, {"--duration", "0.3s", "--rate", "44100"});
    // 0.3 s at 44100 Hz is 13230 frames.
    ASSERT_EQ(exact.frames, 13230);
    for (const FormatCase& c : FormatCases) {
        SCOPED_TRACE(std::string(c.output) + " " + c.format);
        std::vector<std::string> arguments{"render", "--chain", tone(), "--duration", "0.3s",
                                           "--rate", "44100",   "-o",   c.output};
        // An empty format string means no --format option, leaving the choice to the extension.
        if (*c.format != '\0') {
            arguments.insert(arguments.end(), {"--format", c.format});
        }
        const auto result = cli::runModhost(folder, arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.outLines().at(0), "wrote " + std::string(c.output) +
                                               ": 0.30 s at 44100 Hz, 1 channel, " + c.described);
        // Cases sharing an output name overwrite the earlier file, so each read sees only its own
        // case's render.
        const auto sound = cli::readSoundFile(folder.file(c.output));
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->format, c.type);
        EXPECT_EQ(sound->sampleRate, 44100);
        ASSERT_EQ(sound->frames, exact.frames);
        // Vorbis does not keep the samples, so only the overall level is compared.
        if ((c.type & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) {
            EXPECT_NEAR(cli::rmsOf(sound->samples), cli::rmsOf(exact.samples), c.tolerance);
            continue;
        }
        // The largest absolute difference from the float render over all samples must stay within
        // the format's rounding.
        double worst = 0.0;
        for (std::size_t i = 0; i < exact.samples.size(); ++i) {
            worst = std::fmax(worst,
                              std::fabs(static_cast<double>(sound->samples[i]) - exact.samples[i]));
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

// The header of a float WAV is one that sox reads without a warning, for one channel and many.
TEST(Output, FloatWavHeadersPassSoxWithoutAWarning) {
    ScratchFolder folder;
    // The patch has no output option, so its file is named three.wav after it, and sox must report
    // three channels for it.
    folder.write("three.patch", "instance a " + cli::pluginPath("module") + "\ninstance b " +
                                    cli::pluginPath("module") + "\ninstance c " +
                                    cli::pluginPath("module") +
                                    "\nset a.Lv1 = 1\nset b.Lv1 = 2\nset c.Lv1 = 3\n"
                                    "duration 0.1s\n");
    // Joined by &&, so any failing render or sox call makes the status nonzero; sox stat prints to
    // the standard error, where one.wav's 0.1 s at 48000 Hz shows up as 4800 samples.
    const auto result = cli::runShell(
        folder, "\"$MODHOST\" render --chain '" + tone() +
                    "' --duration 0.1s -o one.wav && \"$MODHOST\" render three.patch && "
                    "sox one.wav -n stat && sox three.wav -n stat && sox --i three.wav");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err.find("WARN"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("Channels       : 3"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("32-bit Floating Point PCM"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("Samples read:              4800"), std::string::npos) << result.err;
}

// The levels as JSON: the same figures the file has, silence as null.
TEST(Output, LevelsAsJson) {
    ScratchFolder folder;
    // b is switched off so its channel is pure silence, for which the decibel fields must be null,
    // since the logarithm of zero has no value.
    folder.write("two.patch", "instance a " + cli::pluginPath("module") + "\ninstance b " +
                                  cli::pluginPath("module") +
                                  "\nset a.Pitch = 5\nset a.Lv1 = 30\nset b.Active = Off\n"
                                  "duration 0.5s\nrecord a.Output, b.Output\n");
    const auto result = cli::runModhost(folder, {"render", "two.patch", "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto sound = cli::readSoundFile(folder.file("two.wav"));
    ASSERT_TRUE(sound);
    // Groups 1 to 5 capture a.Output's peak, peak in dBFS, RMS, DC and count beyond full scale;
    // rms_dbfs is matched but not captured.
    const std::regex shape(
        R"(\{"output": "two\.wav", "format": "32-bit float WAV", "sample_rate": 48000, )"
        R"("frames": 24000, "seconds": 0\.500000, "clipped": 0, "non_finite": 0, "channels": )"
        R"(\[\{"pin": "a\.Output", "peak": ([-0-9.e]+), "peak_dbfs": ([-0-9.]+), )"
        R"("rms": ([-0-9.e]+), "rms_dbfs": [-0-9.]+, "dc": ([-0-9.e]+), )"
        R"("beyond_full_scale": ([0-9]+)\}, \{"pin": "b\.Output", "peak": 0, "peak_dbfs": )"
        R"(null, "rms": 0, "rms_dbfs": null, "dc": 0, "beyond_full_scale": 0\}\]\}
)");
    std::smatch fields;
    ASSERT_TRUE(std::regex_match(result.out, fields, shape)) << result.out;
    const auto first = sound->channel(0);
    // Each figure is checked against the same channel read back from the written file; the DC
    // figure is the channel's mean.
    EXPECT_NEAR(std::stod(fields[1]), cli::peakOf(first), 1e-8);
    EXPECT_NEAR(std::stod(fields[2]), 20.0 * std::log10(cli::peakOf(first)), 0.006);
    EXPECT_NEAR(std::stod(fields[3]), cli::rmsOf(first), 1e-6);
    EXPECT_NEAR(std::stod(fields[4]), cli::meanOf(first), 1e-6);
    // 30 V of level: an amplitude of 1.5, beyond full scale for part of each cycle.
    int64_t beyond = 0;
    // Counts the samples whose magnitude exceeds 1.0, which must match the reported
    // beyond_full_scale exactly.
    for (const float sample : first) {
        beyond += std::fabs(sample) > 1.0f;
    }
    EXPECT_GT(beyond, 0);
    EXPECT_EQ(std::stoll(fields[5]), beyond);
}

}  // namespace
