// What the host owes a module while rendering, seen through the probe plug-in, whose "Mode" makes
// it write what it was told: the sample clock of each call, the rate and block size it had at
// Open, and whether it was processed while asleep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modhost_run.h"
#include "sound_file.h"

using cli::ScratchFolder;

namespace {

cli::SoundFile renderProbePatch(const ScratchFolder& folder, const std::string& body,
                                const std::vector<std::string>& options = {}) {
    folder.write("probe.patch", "instance p " + cli::cliProbePath("cli_probe") + "\n" + body);
    std::vector<std::string> arguments{"render", "probe.patch"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const auto result = cli::runModhost(folder, arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return cli::readSoundFile(folder.file("probe.wav")).value_or(cli::SoundFile{});
}

// Every call reads the clock at its first sample, also where changes split the blocks; and the
// patch's starting "Mode" reaches the module, which heeds it only on its pin status.
TEST(HostDuties, TheSampleClockIsTheTimeOfEachCallsFirstSample) {
    ScratchFolder folder;
    const auto sound = renderProbePatch(folder,
                                        "rate 48000\n"
                                        "block 100\n"
                                        "duration 1000 samples\n"
                                        "set p.Mode = Clock\n"
                                        "at 250 samples set p.In = 1\n"
                                        "at 251 samples set p.In = 2\n"
                                        "at 777 samples set p.In = 3\n");
    ASSERT_EQ(sound.frames, 1000);
    for (int64_t n = 0; n < sound.frames; ++n) {
        ASSERT_EQ(sound.at(n), static_cast<float>(n)) << "at sample " << n;
    }
}

TEST(HostDuties, RateAndBlockSizeAreSetBeforeOpen) {
    ScratchFolder folder;
    const auto sound =
        renderProbePatch(folder, "set p.Mode = Setup\n",
                         {"--rate", "22050", "--block", "77", "--duration", "500 samples"});
    ASSERT_EQ(sound.sampleRate, 22050);
    ASSERT_EQ(sound.frames, 500);
    for (int64_t n = 0; n < sound.frames; ++n) {
        // Alternate samples of each block's buffer.
        ASSERT_EQ(sound.at(n), n % 77 % 2 == 0 ? 22050.0f : 77.0f) << "at sample " << n;
    }
}

// The probe asks to sleep at its first silent call and writes 1.0 in any later one. Going to
// sleep in the middle of a block leaves the buffer's first part holding earlier samples, which a
// host must not hand on; the change back to "Pass" must wake it at its very sample.
TEST(HostDuties, ASleepingInstanceIsLeftAloneReadsAsSilenceAndWakesOnAPinChange) {
    ScratchFolder folder;
    const auto sound = renderProbePatch(folder,
                                        "rate 48000\n"
                                        "block 256\n"
                                        "duration 4000 samples\n"
                                        "set p.In = 5\n"
                                        "at 1000 samples set p.Mode = Sleep\n"
                                        "at 3000 samples set p.Mode = Pass\n");
    ASSERT_EQ(sound.frames, 4000);
    for (int64_t n = 0; n < sound.frames; ++n) {
        const float expected = n >= 1000 && n < 3000 ? 0.0f : 0.5f;
        ASSERT_EQ(sound.at(n), expected) << "at sample " << n;
    }
}

}  // namespace
