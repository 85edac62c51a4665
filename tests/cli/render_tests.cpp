// `modhost render` of real patches: the demo, tones, formats, patch files with sums, records and
// timed changes, checked in the files it wrote.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "modhost_run.h"
#include "sound_file.h"

using cli::ScratchFolder;
using cli::SoundFile;

namespace {

// The path that cli::pluginPath gives for the plug-in named "module", used as the oscillator in
// these tests.
std::string module() {
    return cli::pluginPath("module");
}

std::string combverb() {
    return cli::pluginPath("combverb");
}

// Converts a linear level to dBFS: 1.0 is 0 dB and 0.1 is -20 dB. A level of 0 gives minus
// infinity.
double dbfs(double level) {
    return 20.0 * std::log10(level);
}

// Renders and reads back; fails the test when either goes wrong.
SoundFile renderAndRead(const ScratchFolder& folder, const std::vector<std::string>& arguments,
                        const std::string& output) {
    // Failures here use EXPECT, not ASSERT, so they are reported but do not return early from this
    // helper.
    const auto result = cli::runModhost(folder, arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto sound = cli::readSoundFile(folder.file(output));
    EXPECT_TRUE(sound) << output << " cannot be read";
    // When reading fails, the empty SoundFile has zero frames and channels, so the caller's frame
    // or rate assertions fail instead of reading a missing value.
    return sound.value_or(SoundFile{});
}

TEST(RenderDemo, WritesDemoWavAndPrintsWhereItWentWithItsLevels) {
    ScratchFolder folder;
    const auto result = cli::runModhost(folder, {"render"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // No output path is given, so the demo goes to demo.wav and nothing else may appear in the
    // folder.
    EXPECT_EQ(folder.workFiles(), std::vector<std::string>{"demo.wav"});
    const auto lines = result.outLines();
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[0], "wrote demo.wav: 4.50 s at 48000 Hz, 1 channel, 32-bit float WAV");
    std::smatch levels;
    const std::regex levelLine(
        R"( +hall\.Output +peak (-?[0-9.]+) dBFS, RMS (-?[0-9.]+) dBFS, DC ([-+][0-9.]+), )"
        R"(0 beyond full scale)");
    ASSERT_TRUE(std::regex_match(lines[1], levels, levelLine)) << lines[1];

    const auto sound = cli::readSoundFile(folder.file("demo.wav"));
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->sampleRate, 48000);
    EXPECT_EQ(sound->channels, 1);
    // 4.5 s at 48000 Hz is 216000 frames.
    EXPECT_EQ(sound->frames, 216000);
    EXPECT_EQ(sound->format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // The printed levels are the file's.
    EXPECT_NEAR(std::stod(levels[1]), dbfs(cli::peakOf(sound->samples)), 0.051);
    EXPECT_NEAR(std::stod(levels[2]), dbfs(cli::rmsOf(sound->samples)), 0.051);
    EXPECT_NEAR(std::stod(levels[3]), cli::meanOf(sound->samples), 1e-6);
    // Guards against a near-silent file, which could match its own printed levels just as well.
    EXPECT_GT(dbfs(cli::peakOf(sound->samples)), -40.0);
    // The chord stops at 3 s; the reverb rings on and dies away.
    const double playing = cli::rmsOf(sound->channel(0, 120000, 144000));
    const double ringing = cli::rmsOf(sound->channel(0, 150000, 174000));
    const double end = cli::rmsOf(sound->channel(0, 192000, 216000));
    EXPECT_GT(ringing, 0.0);
    EXPECT_LT(ringing, playing);
    EXPECT_LT(end, ringing);
}

// One tone render: the pin settings passed on the chain, the rate, and the frequency and peak
// expected from them.
struct ToneCase {
    const char* settings;
    int rate;
    double frequency;
    double peak;
};

// The expected peaks are a twentieth of the level in volts (5 V gives 0.25, 2 V gives 0.1), which
// matches the clipping test's 30 V giving 1.5.
const ToneCase ToneCases[] = {
    // 1 V per octave: 5 V is 440 Hz.
    {"Pitch=5 Lv1=5", 48000, 440.0, 0.25},
    {"Pitch=6V Lv1=5V", 44100, 880.0, 0.25},
    // Raw sample values: 0.5 is 5 V.
    {"Pitch=0.5raw Lv1=0.2raw", 48000, 440.0, 0.1},
    // 1 V per kHz, chosen by its label.
    {"\"Freq Mode\"=\"1 Volt/kHz\" Pitch=1.5 Lv1=2", 96000, 1500.0, 0.1},
};

TEST(RenderTone, FrequencyAndLevelFollowThePins) {
    for (const ToneCase& c : ToneCases) {
        SCOPED_TRACE(c.settings);
        ScratchFolder folder;
        const auto sound =
            renderAndRead(folder,
                          {"render", "--chain", module() + " " + c.settings, "--rate",
                           std::to_string(c.rate), "--duration", "1s", "-o", "tone.wav"},
                          "tone.wav");
        ASSERT_EQ(sound.sampleRate, c.rate);
        // The duration is 1 s, so the frame count equals the rate.
        ASSERT_EQ(sound.frames, c.rate);
        EXPECT_NEAR(cli::toneFrequency(sound.samples, c.rate), c.frequency, 0.1);
        EXPECT_NEAR(cli::peakOf(sound.samples), c.peak, 1e-3);
        // A sine's RMS is its peak over √2, so the 0.25 peak expects about 0.1768, within 1%.
        EXPECT_NEAR(cli::rmsOf(sound.samples), c.peak / std::sqrt(2.0), c.peak * 0.01);
    }
}

// One output format, with the rate and duration to render and the frame count and quantisation
// step that should result.
struct FormatCase {
    const char* format;
    int subtype;
    const char* described;
    int rate;
    const char* duration;
    int64_t frames;
    double step;  // the format's quantisation step
};

// Frames are rate × duration: a bare "2" is seconds, giving 16000 at 8000 Hz; 250 ms at 44100 Hz
// gives 11025. The steps are 1/2^15 and 1/2^23 of full scale, and float has step 0, so it must
// match the reference exactly.
const FormatCase FormatCases[] = {
    {"float", SF_FORMAT_FLOAT, "32-bit float WAV", 8000, "2", 16000, 0.0},
    {"float", SF_FORMAT_FLOAT, "32-bit float WAV", 48000, "1.5s", 72000, 0.0},
    {"pcm16", SF_FORMAT_PCM_16, "16-bit PCM WAV", 44100, "250ms", 11025, 1.0 / 32768.0},
    {"pcm24", SF_FORMAT_PCM_24, "24-bit PCM WAV", 96000, "12345 samples", 12345, 1.0 / 8388608.0},
};

TEST(RenderFile, HasTheFormatRateAndLengthAskedFor) {
    for (const FormatCase& c : FormatCases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.duration);
        ScratchFolder folder;
        const std::vector<std::string> tone{"render",
                                            "--chain",
                                            module() + " Pitch=4 Lv1=3 Lv2=2",
                                            "--rate",
                                            std::to_string(c.rate),
                                            "--duration",
                                            c.duration};
        auto arguments = tone;
        // Only this copy gets the format and output name, so `tone` stays the shared base for the
        // float reference below.
        arguments.insert(arguments.end(), {"--format", c.format, "-o", "out.wav"});
        const auto result = cli::runModhost(folder, arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        // The trailing newline makes the format description the end of the report line, not merely
        // a substring of it.
        EXPECT_NE(result.out.find(", 1 channel, " + std::string(c.described) + "\n"),
                  std::string::npos)
            << result.out;
        const auto sound = cli::readSoundFile(folder.file("out.wav"));
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->format, SF_FORMAT_WAV | c.subtype);
        EXPECT_EQ(sound->sampleRate, c.rate);
        EXPECT_EQ(sound->channels, 1);
        EXPECT_EQ(sound->frames, c.frames);

        // Against the same render in float: rounded to the nearest step, so within half of one,
        // with errors either way that average out (rounding down would bias them by half a step).
        auto reference = tone;
        reference.insert(reference.end(), {"-o", "reference.wav"});
        const auto exact = renderAndRead(folder, reference, "reference.wav");
        // Both renders must be the same length, because the loop indexes `sound` with the
        // reference's sample count.
        ASSERT_EQ(exact.frames, sound->frames);
        double worst = 0.0;
        double bias = 0.0;
        for (std::size_t i = 0; i < exact.samples.size(); ++i) {
            const double error = static_cast<double>(sound->samples[i]) - exact.samples[i];
            worst = std::fmax(worst, std::fabs(error));
            bias += error;
        }
        EXPECT_LE(worst, c.step / 2);
        // The mean error must stay under a tenth of the half-step allowed per sample: for pcm16
        // that is 1/655360.
        EXPECT_LE(std::fabs(bias / static_cast<double>(exact.samples.size())), c.step / 20);
        // Checks the compared signal is loud, so small errors are measured against a real tone and
        // not against near silence.
        EXPECT_GT(cli::peakOf(exact.samples), 0.2);
    }
}

TEST(RenderFile, PcmClipsBeyondFullScaleAndSaysSo) {
    ScratchFolder folder;
    // 30 V of level: an amplitude of 1.5, beyond the 10 V of full scale.
    const auto result =
        cli::runModhost(folder, {"render", "--chain", module() + " Pitch=5 Lv1=30", "--duration",
                                 "0.1s", "--format", "pcm16", "-o", "loud.wav"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("samples beyond full scale (10 V) were clipped"), std::string::npos)
        << result.out;
    const auto sound = cli::readSoundFile(folder.file("loud.wav"));
    ASSERT_TRUE(sound);
    // Clipped samples sit at full scale: at most 1.0, but above 0.99, so the tone was not simply
    // scaled down.
    EXPECT_LE(cli::peakOf(sound->samples), 1.0);
    EXPECT_GT(cli::peakOf(sound->samples), 0.99);
}

// Two voices summed into the probe, which passes its input on: three recorded pins, and the
// file named after the patch.
TEST(RenderPatch, SumsConnectionsAndRecordsEachPinOnItsOwnChannel) {
    ScratchFolder folder;
    folder.write("voices.patch",
                 "# two voices and their sum\n"
                 "rate 48000\n"
                 "block 64\n"
                 "duration 0.5s\n"
                 "instance low  " +
                     module() +
                     "\n"
                     "instance high " +
                     module() +
                     "\n"
                     "instance sum  " +
                     cli::cliProbePath("cli_probe") +
                     "\n"
                     "set low.Pitch = 4\n"
                     "set low.Lv1 = 3\n"
                     "set high.Pitch = 5.5\n"
                     "set high.Lv1 = 2   # volts\n"
                     "connect low.Output + high.Output -> sum.In\n"
                     "record low.Output, high.Output, sum.Out\n");
    const auto result = cli::runModhost(folder, {"render", "voices.patch"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // With no -o, the output takes the patch's name, voices.wav, and lands beside it.
    EXPECT_EQ(folder.workFiles(), (std::vector<std::string>{"voices.patch", "voices.wav"}));
    const auto lines = result.outLines();
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[0], "wrote voices.wav: 0.50 s at 48000 Hz, 3 channels, 32-bit float WAV");
    // rfind(prefix, 0) == 0 is a starts-with test; each level line begins with two spaces and the
    // pin name, in record order.
    EXPECT_EQ(lines[1].rfind("  low.Output ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("  high.Output ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("  sum.Out ", 0), 0u) << lines[3];

    const auto sound = cli::readSoundFile(folder.file("voices.wav"));
    ASSERT_TRUE(sound);
    ASSERT_EQ(sound->channels, 3);
    // 0.5 s at 48000 Hz.
    ASSERT_EQ(sound->frames, 24000);
    for (int64_t frame = 0; frame < sound->frames; ++frame) {
        // An exact float comparison: the probe must pass the summed input on unchanged, and the
        // sum must be formed in a way that gives this float result. ASSERT stops at the first
        // frame that differs.
        ASSERT_EQ(sound->at(frame, 2), sound->at(frame, 0) + sound->at(frame, 1))
            << "at frame " << frame;
    }
    // At 1 V per octave, with 5 V as 440 Hz: 4 V is 220 Hz and 5.5 V is 440 × √2 ≈ 622.25 Hz.
    EXPECT_NEAR(cli::toneFrequency(sound->channel(0), 48000), 220.0, 0.1);
    EXPECT_NEAR(cli::toneFrequency(sound->channel(1), 48000), 622.25, 0.1);

    // --record picks other pins than the patch's record line.
    const auto high = renderAndRead(
        folder, {"render", "voices.patch", "--record", "high.Output", "-o", "high.wav"},
        "high.wav");
    ASSERT_EQ(high.channels, 1);
    // The single recorded channel must equal the high voice from the three-channel render, sample
    // for sample.
    EXPECT_EQ(high.samples, sound->channel(1));
}

TEST(RenderPatch, TimedChangesTakeEffectAtTheirSample) {
    ScratchFolder folder;
    folder.write("changes.patch",
                 "rate 48000\n"
                 "block 256\n"
                 "duration 2s\n"
                 "instance osc " +
                     module() +
                     "\n"
                     "set osc.Pitch = 5\n"
                     "set osc.Lv1 = 5\n"
                     "at 0.5s set osc.Pitch = 6\n"
                     "at 60037 samples set osc.Active = Off\n"
                     "at 1.5s set osc.Active = On\n");
    const auto sound = renderAndRead(folder, {"render", "changes.patch"}, "changes.wav");
    // 2 s at 48000 Hz. The changes fall at 24000 (0.5 s), 60037 and 72000 (1.5 s).
    ASSERT_EQ(sound.frames, 96000);
    EXPECT_NEAR(cli::toneFrequency(sound.channel(0, 0, 24000), 48000), 440.0, 0.2);
    // The window stops exactly at the Off change, so it holds only the 880 Hz tone.
    EXPECT_NEAR(cli::toneFrequency(sound.channel(0, 24000, 60037), 48000), 880.0, 0.2);
    // Silent from the sample of the change on, in the middle of a block, until "On" again.
    EXPECT_GT(cli::peakOf(sound.channel(0, 60000, 60037)), 0.1);
    EXPECT_EQ(cli::peakOf(sound.channel(0, 60037, 72000)), 0.0);
    EXPECT_NEAR(cli::toneFrequency(sound.channel(0, 72000, 96000), 48000), 880.0, 0.2);
    // When it is switched back on, the oscillator keeps the 6 V pitch and the 5 V level (peak
    // 0.25).
    EXPECT_NEAR(cli::peakOf(sound.channel(0, 72000, 96000)), 0.25, 1e-3);
}

// Found by fuzzing: a change too far off for 64 bits of samples once wrapped to a negative time
// and became the starting value. It is refused like any time beyond the sample clock, and no file
// is written.
TEST(RenderPatch, AChangeBeyondTheEndNeverBecomesAStartingValue) {
    ScratchFolder folder;
    folder.write("far.patch", "duration 0.25s\ninstance osc " + module() +
                                  "\nset osc.Lv1 = 5\nat 1e300s set osc.Active = Off\n");
    const auto result = cli::runModhost(folder, {"render", "far.patch"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(
        std::regex_search(result.err, std::regex(R"(far\.patch:4: the time 1e\+300 s is too )"
                                                 R"(large)")))
        << result.err;
    // Only the patch itself remains, so the refused render left no partial output.
    EXPECT_EQ(folder.workFiles(), std::vector<std::string>{"far.patch"});
}

// Changes split the blocks where they fall, so the block size changes nothing in the result.
TEST(RenderPatch, EveryBlockSizeGivesTheSameSamples) {
    ScratchFolder folder;
    folder.write("split.patch",
                 "rate 48000\n"
                 "duration 1.2s\n"
                 "instance osc " +
                     module() + "\ninstance rev " + combverb() +
                     "\n"
                     "set osc.Pitch = 4\n"
                     "set osc.Lv1 = 4\n"
                     "set osc.Lv3 = 1\n"
                     "set osc.Harmonics = 3\n"
                     "set rev.Size = 4\n"
                     "connect osc.Output -> rev.Input\n"
                     "at 0.1s set osc.Pitch = 4.5\n"
                     "at 12345 samples set osc.Harmonics = 5\n"
                     "at 20011 samples set rev.Size = 6\n"
                     "at 30001 samples set osc.Active = Off\n"
                     "at 40003 samples set osc.Active = On\n"
                     "at 50021 samples set rev.Damp = 2\n"
                     "at 50021 samples set osc.Spacing = Custom\n"
                     "record osc.Output, rev.Output\n");
    // The patch has no block line, so this reference uses the default block size.
    const auto reference =
        renderAndRead(folder, {"render", "split.patch", "-o", "256.wav"}, "256.wav");
    ASSERT_EQ(reference.channels, 2);
    // 1.2 s at 48000 Hz.
    ASSERT_EQ(reference.frames, 57600);
    // The reverb channel must carry signal; otherwise the comparisons could pass on two silent
    // channels.
    EXPECT_GT(cli::peakOf(reference.channel(1)), 0.01);
    for (const char* block : {"1", "7", "64", "1000", "4096"}) {
        SCOPED_TRACE(std::string("block ") + block);
        const std::string output = std::string(block) + ".wav";
        const auto sound = renderAndRead(
            folder, {"render", "split.patch", "--block", block, "-o", output}, output);
        // Exact equality of every interleaved sample across block sizes from 1 to 4096, with
        // changes at odd sample counts that land inside blocks.
        EXPECT_TRUE(sound.samples == reference.samples);
    }
}

}  // namespace
