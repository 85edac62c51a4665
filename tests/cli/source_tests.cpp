// Sound files as sources: a recording put through Cloister is, sample for sample, the module's
// output for those samples; a file of several channels runs through a chain per channel; a file
// at another rate is converted and said so; a render with files lasts as long as they do plus
// the ringing after them.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "hosted_module.h"
#include "modhost_run.h"
#include "plugin_library.h"
#include "sound_file.h"

using cli::ScratchFolder;

namespace {

// A burst of noise that falls silent: `frames` samples per channel, channels told apart.
std::vector<float> noiseBurst(int channels, int frames, int noisy) {
    std::vector<float> samples(static_cast<std::size_t>(channels) * frames, 0.0f);
    uint32_t state = 12345;
    for (int frame = 0; frame < noisy; ++frame) {
        for (int c = 0; c < channels; ++c) {
            state = state * 1664525u + 1013904223u;
            const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
            samples[static_cast<std::size_t>(frame) * channels + c] = noise * (0.8f - 0.3f * c);
        }
    }
    return samples;
}

// Cloister hosted directly through the host layer, as modhost's engine hosts it: rate and block
// size before Open, the starting values written before Open and announced after it, the input's
// samples in the input buffer, one process call per block. `frames` samples of output.
std::vector<float> cloisterOutput(const std::vector<float>& input, float sampleRate,
                                  int32_t blockSize, float size, int64_t frames) {
    std::string error;
    const auto library = host::PluginLibrary::load(cli::pluginPath("combverb"), error);
    EXPECT_TRUE(library) << error;
    host::HostedModule reverb(*library);
    const int32_t inputPin = reverb.instance().findPin("Input");
    const int32_t sizePin = reverb.instance().findPin("Size");
    const int32_t outputPin = reverb.instance().findPin("Output");
    reverb.prepare(sampleRate, blockSize);
    reverb.fill(sizePin, size, 0, blockSize);
    reverb.instance().setSampleClock(0);
    reverb.open();
    reverb.instance().sendPinStatus(sizePin, PinStatus::OneOff, 0);
    std::vector<float> output;
    for (int64_t start = 0; start < frames; start += blockSize) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(blockSize, frames - start));
        float* in = reverb.buffer(inputPin);
        for (int32_t i = 0; i < count; ++i) {
            const auto at = static_cast<std::size_t>(start + i);
            in[i] = at < input.size() ? input[at] : 0.0f;
        }
        reverb.instance().setSampleClock(static_cast<int32_t>(start));
        reverb.instance().process(0, count);
        output.insert(output.end(), reverb.buffer(outputPin), reverb.buffer(outputPin) + count);
    }
    return output;
}

// A stereo recording through a chain: two channels out, each exactly Cloister's output for its
// channel's samples, at the file's own rate; the file ends once the reverb has died away.
TEST(SoundSources, ARecordingThroughCloisterIsTheModulesOutputChannelByChannel) {
    ScratchFolder folder;
    const auto take = noiseBurst(2, 22050, 11025);
    ASSERT_TRUE(cli::writeSoundFile(folder.file("take.wav"), 44100, 2, take,
                                    SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const auto result = cli::runModhost(
        folder, {"render", "--chain", "take.wav -> " + cli::pluginPath("combverb") + " Size=6",
                 "--block", "300", "-o", "wet.wav"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto lines = result.outLines();
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[1].rfind("  combverb_1.Output ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("  combverb_2.Output ", 0), 0u) << lines[2];
    const auto wet = cli::readSoundFile(folder.file("wet.wav"));
    ASSERT_TRUE(wet);
    EXPECT_EQ(wet->sampleRate, 44100);
    ASSERT_EQ(wet->channels, 2);
    // It rings on past the file's end, and stops within the 60 s of the longest tail.
    EXPECT_GT(wet->frames, 22050 + 44100);
    EXPECT_LT(wet->frames, 22050 + 60 * 44100);
    const int64_t quiet = 4410;  // the 0.1 s of silence that ends the tail
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c + 1));
        std::vector<float> dry;
        for (std::size_t i = static_cast<std::size_t>(c); i < take.size(); i += 2) {
            dry.push_back(take[i]);
        }
        const auto model = cloisterOutput(dry, 44100.0f, 300, 0.6f, wet->frames + quiet);
        const auto heard = wet->channel(c);
        ASSERT_EQ(heard.size(), static_cast<std::size_t>(wet->frames));
        for (int64_t i = 0; i < wet->frames; ++i) {
            ASSERT_EQ(heard[static_cast<std::size_t>(i)], model[static_cast<std::size_t>(i)])
                << "at frame " << i;
        }
        // After the file: the module's silence, which the file leaves out.
        for (int64_t i = wet->frames; i < wet->frames + quiet; ++i) {
            ASSERT_EQ(model[static_cast<std::size_t>(i)], 0.0f) << "at frame " << i;
        }
    }
    // The last frame is where one of the channels still sounded.
    EXPECT_TRUE(wet->at(wet->frames - 1, 0) != 0.0f || wet->at(wet->frames - 1, 1) != 0.0f);
}

// --tail caps the ringing after the file's end.
TEST(SoundSources, TheTailStopsAtItsLimit) {
    ScratchFolder folder;
    ASSERT_TRUE(cli::writeSoundFile(folder.file("take.wav"), 48000, 1, noiseBurst(1, 4800, 4800),
                                    SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const auto result = cli::runModhost(
        folder, {"render", "--chain", "take.wav -> " + cli::pluginPath("combverb") + " Size=8",
                 "--tail", "250ms", "-o", "wet.wav"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto wet = cli::readSoundFile(folder.file("wet.wav"));
    ASSERT_TRUE(wet);
    EXPECT_EQ(wet->frames, 4800 + 12000);
}

// A file at another rate is converted, in one line; a tone keeps its pitch and the file its
// length. A chain of a file alone is a plain conversion.
TEST(SoundSources, AFileAtAnotherRateIsConvertedAndSaysSo) {
    ScratchFolder folder;
    std::vector<float> tone(44100);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
    }
    ASSERT_TRUE(cli::writeSoundFile(folder.file("tone.wav"), 44100, 1, tone,
                                    SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    const auto result = cli::runModhost(
        folder, {"render", "--chain", "tone.wav", "--rate", "48000", "-o", "tone48.wav"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto lines = result.outLines();
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[0],
              "converting tone.wav from 44100 Hz to 48000 Hz (libsamplerate, best quality)");
    EXPECT_EQ(lines[1], "wrote tone48.wav: 1.00 s at 48000 Hz, 1 channel, 32-bit float WAV");
    const auto converted = cli::readSoundFile(folder.file("tone48.wav"));
    ASSERT_TRUE(converted);
    EXPECT_NEAR(static_cast<double>(converted->frames), 48000.0, 2.0);
    const auto middle = converted->channel(0, 4800, 43200);
    EXPECT_NEAR(cli::toneFrequency(middle, 48000), 1000.0, 0.01);
    EXPECT_NEAR(cli::peakOf(middle), 0.5, 1e-3);
}

// In a patch: the file beside the patch, its channels as pins; past its end it reads as
// silence; its own samples, PCM on the scale of 1.0 = 10 V, pass unchanged.
TEST(SoundSources, APatchInputIsFoundBesideThePatchAndEndsInSilence) {
    ScratchFolder folder;
    mkdir(folder.file("session").c_str(), 0755);
    const auto take = noiseBurst(2, 9600, 9600);
    ASSERT_TRUE(cli::writeSoundFile(folder.file("session/take.wav"), 48000, 2, take,
                                    SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    folder.write("session/mix.patch",
                 "input take take.wav\n"
                 "duration 0.5s\n"
                 "instance p " +
                     cli::cliProbePath("cli_probe") +
                     "\n"
                     "connect take.2 -> p.In\n"
                     "record take.1, p.Out\n");
    const auto result = cli::runModhost(folder, {"render", "session/mix.patch", "-o", "mix.wav"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto mix = cli::readSoundFile(folder.file("mix.wav"));
    ASSERT_TRUE(mix);
    ASSERT_EQ(mix->channels, 2);
    ASSERT_EQ(mix->frames, 24000);
    for (int64_t frame = 0; frame < mix->frames; ++frame) {
        const bool inFile = frame < 9600;
        ASSERT_EQ(mix->at(frame, 0), inFile ? take[static_cast<std::size_t>(frame) * 2] : 0.0f);
        ASSERT_EQ(mix->at(frame, 1), inFile ? take[static_cast<std::size_t>(frame) * 2 + 1] : 0.0f);
    }
}

}  // namespace
