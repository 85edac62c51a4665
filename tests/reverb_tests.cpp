// The Cloister reverb, loaded from its plug-in and driven through the host layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "module_instance.h"
#include "pin_rows.h"
#include "reverb_model.h"
#include "reverb_rig.h"

namespace reverb_test {
namespace {

using plugin_test::bitsOf;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float SampleRate = 44100.0f;

// The reverb as shipped, the same sources held to the instruction set every x86 processor has,
// and held to the plain rule (on other processors, the only build there is).
const char* const Plugins[] = {"combverb", "combverb_baseline", "combverb_plain"};

// Noise around `level`, never exactly zero.
std::vector<float> noise(int32_t count, uint32_t seed = 1, float level = 0.2f) {
    std::vector<float> samples(count);
    for (float& sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        sample = level * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) + 0.001f;
    }
    return samples;
}

void setInput(ReverbRig& rig, const std::vector<float>& samples, int32_t offset = 0) {
    std::copy(samples.begin(), samples.end(), rig.buffer(PinInput) + offset);
}

// An opened rig whose input holds `samples` from index 0.
std::unique_ptr<ReverbRig> openedWith(const std::vector<float>& samples,
                                      const std::string& plugin = "combverb") {
    auto rig = std::make_unique<ReverbRig>(plugin, static_cast<int32_t>(samples.size()));
    rig->open(SampleRate);
    setInput(*rig, samples);
    return rig;
}

// Bit for bit, naming the first difference.
::testing::AssertionResult sameBits(const float* actual, const float* expected, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (bitsOf(actual[i]) != bitsOf(expected[i])) {
            return ::testing::AssertionFailure() << "first difference at sample " << i << ": "
                                                 << actual[i] << " instead of " << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameBits(const std::vector<float>& actual,
                                    const std::vector<float>& expected) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " samples instead of " << expected.size();
    }
    return sameBits(actual.data(), expected.data(), static_cast<int32_t>(actual.size()));
}

// The plug-in and the plain model of the rules side by side on one rig's buffers: before each
// call the model sees what the plug-in sees, the output buffer included.
class Lockstep {
  public:
    explicit Lockstep(ReverbRig& rig, float rate = SampleRate) : rig(rig), model(rate) {}

    ::testing::AssertionResult process(int32_t offset, int32_t frames) {
        const int32_t count = std::max(frames, 0);
        std::vector<float> input(rig.buffer(PinInput) + offset,
                                 rig.buffer(PinInput) + offset + count);
        std::vector<float> expected(rig.buffer(PinOutput) + offset,
                                    rig.buffer(PinOutput) + offset + count);
        if (frames > 0) {
            model.process(input.data(), rig.buffer(PinSize)[offset], rig.buffer(PinDamp)[offset],
                          expected.data(), frames);
        }
        rig.host().process(offset, frames);
        return sameBits(rig.buffer(PinOutput) + offset, expected.data(), count);
    }

    const ReverbModel& plain() const { return model; }

  private:
    ReverbRig& rig;
    ReverbModel model;
};

// ---------------------------------------------------------------------------------------------
// Descriptor and pins

TEST(ReverbDescriptor, NamesTheModuleWithSixAboutLines) {
    std::string error;
    const auto info = host::readModuleInfo(plugin_test::loadedPlugin("combverb"), error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->name, "Cloister");
    EXPECT_EQ(info->identifier, "Cloister");
    EXPECT_EQ(info->interfaceVersion, 2120);

    std::vector<std::string> lines(1);
    for (char c : info->about) {
        if (c == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    ASSERT_EQ(lines.size(), 6u) << info->about;
    const std::vector<std::string> credits(lines.begin(), lines.begin() + 3);
    for (const std::string& credit : credits) {
        EXPECT_FALSE(credit.empty());
    }
    EXPECT_TRUE(std::any_of(credits.begin(), credits.end(), [](const std::string& line) {
        return line.find("://") != std::string::npos;
    })) << "no line with the web address";
    EXPECT_TRUE(std::any_of(credits.begin(), credits.end(), [](const std::string& line) {
        for (size_t i = 0; i + 4 <= line.size(); ++i) {
            if (std::all_of(line.begin() + i, line.begin() + i + 4, ::isdigit)) {
                return true;
            }
        }
        return false;
    })) << "no line with the year";
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Cloister");
    EXPECT_EQ(lines[5], "v1.0");
}

TEST(ReverbPins, FourAudioPinsWithTheirNamesDirectionsAndDefaults) {
    ReverbRig rig;
    const int32_t audio = static_cast<int32_t>(PinDataType::Audio);
    plugin_test::expectPinList(rig.host().pins(), {{"Input", 0, audio, "1", nullptr},
                                                   {"Size", 0, audio, "5", nullptr},
                                                   {"Damp", 0, audio, "5", nullptr},
                                                   {"Output", 1, audio, nullptr, nullptr}});
}

TEST(ReverbPins, HostRequestWritesOnlyThePinsFieldsAndRefusesOtherIndices) {
    ReverbRig rig;
    const PinDescriptor filled = plugin_test::scribbledDescriptor();

    PinDescriptor output = filled;
    ASSERT_EQ(rig.host().dispatch(ModuleOpcode::GetPinProperties, PinOutput, 0, &output), 1);
    EXPECT_STREQ(output.name, "Output");
    EXPECT_EQ(output.direction, static_cast<int32_t>(PinDirection::Out));
    EXPECT_EQ(output.dataType, static_cast<int32_t>(PinDataType::Audio));
    EXPECT_EQ(output.defaultValue, plugin_test::UntouchedText);
    EXPECT_EQ(output.rangeText, plugin_test::UntouchedText);
    EXPECT_EQ(output.flags, filled.flags);
    EXPECT_EQ(output.reserved, filled.reserved);

    for (int32_t index : {4, 5, -1, std::numeric_limits<int32_t>::min()}) {
        PinDescriptor probe = filled;
        EXPECT_EQ(rig.host().dispatch(ModuleOpcode::GetPinProperties, index, 0, &probe), 0)
            << index;
        EXPECT_EQ(std::memcmp(&probe, &filled, sizeof probe), 0) << index;
    }
}

// ---------------------------------------------------------------------------------------------
// Open

TEST(ReverbOpen, BindsBeforeBuildingThePinsThenAnnouncesTheOutputRunning) {
    ReverbRig rig;
    rig.host().setSampleClock(4321);
    rig.open();
    const auto& requests = rig.host().requests();
    const auto position = [&](HostOpcode opcode) {
        return std::find_if(requests.begin(), requests.end(),
                            [&](const host::HostRequest& r) {
                                return r.opcode == static_cast<int32_t>(opcode);
                            }) -
               requests.begin();
    };
    ASSERT_EQ(rig.host().requestsOf(HostOpcode::ProcessFunctionChanged).size(), 1u);
    ASSERT_EQ(rig.host().requestsOf(HostOpcode::SendPinStatus).size(), 1u);
    EXPECT_LT(position(HostOpcode::ProcessFunctionChanged), position(HostOpcode::GetPinCount));
    const host::HostRequest& last = requests.back();
    EXPECT_EQ(last.opcode, static_cast<int32_t>(HostOpcode::SendPinStatus));
    EXPECT_EQ(last.index, PinOutput);
    EXPECT_EQ(last.value, static_cast<int32_t>(PinStatus::Running));
    EXPECT_EQ(last.ptr, 4321);
    // The entry the host was told of is the one the record keeps.
    EXPECT_EQ(rig.host().requestsOf(HostOpcode::ProcessFunctionChanged)[0].process,
              rig.host().record()->process);
}

TEST(ReverbOpen, WithoutAnOutputPinNoStatusIsSentAndTheReverbStillRuns) {
    const std::vector<float> signal = noise(1024);
    auto reference = openedWith(signal);
    const std::vector<float> expected = reference->run(1024);
    for (int32_t count : {0, 3}) {
        SCOPED_TRACE(count);
        ReverbRig rig;
        rig.host().setPinCount(count);
        rig.open(SampleRate);
        EXPECT_TRUE(rig.host().requestsOf(HostOpcode::SendPinStatus).empty());
        setInput(rig, signal);
        EXPECT_TRUE(sameBits(rig.run(1024), expected));
    }
}

TEST(ReverbOpen, ClearsLinesPositionsFilterAndHeldOutput) {
    const std::vector<float> signal = noise(3000, 7);
    auto rig = openedWith(signal);
    const std::vector<float> first = rig->run(3000);

    // Reopened, the same input gives the same output again.
    rig->open(SampleRate);
    rig->fill(PinOutput, 0.0f);
    EXPECT_TRUE(sameBits(rig->run(3000), first));

    // Reopened after a block that ends loud, silence stays exactly silent: no held output, no
    // tap and no filter history survives.
    rig->open(SampleRate);
    rig->fill(PinInput, 0.0f);
    rig->fill(PinOutput, 0.0f);
    for (float sample : rig->run(3000)) {
        ASSERT_EQ(bitsOf(sample), 0u);
    }
}

// The rate reaches the output through the cutoff's floor of 100 Hz: "Damp" 0.02 asks for 160 Hz
// at 48 kHz and gets the floor at 12 kHz.
TEST(ReverbOpen, TheRateOfTheLastOpenHoldsUntilTheNextOpen) {
    const std::vector<float> signal = noise(2048, 3);
    ReverbRig opened48k;
    ReverbRig changedLater;
    ReverbRig opened12k;
    for (ReverbRig* rig : {&opened48k, &changedLater, &opened12k}) {
        rig->open(rig == &opened12k ? 12000.0f : 48000.0f);
        setInput(*rig, signal);
        rig->fill(PinDamp, 0.02f);
    }

    changedLater.host().setSampleRate(12000.0f);
    const std::vector<float> at48k = opened48k.run(2048);
    EXPECT_TRUE(sameBits(changedLater.run(2048), at48k));
    const std::vector<float> at12k = opened12k.run(2048);
    EXPECT_FALSE(sameBits(at12k, at48k)) << "the rate makes no difference to the test signal";

    changedLater.host().open();
    changedLater.fill(PinOutput, 0.0f);
    EXPECT_TRUE(sameBits(changedLater.run(2048), at12k));
}

// ---------------------------------------------------------------------------------------------
// Controls

// Runs `signal` through a fresh instance with constant controls.
std::vector<float> withControls(const std::vector<float>& signal, float size, float damp,
                                float rate = SampleRate) {
    ReverbRig rig("combverb", static_cast<int32_t>(signal.size()));
    rig.open(rate);
    setInput(rig, signal);
    rig.fill(PinSize, size);
    rig.fill(PinDamp, damp);
    return rig.run(static_cast<int32_t>(signal.size()));
}

struct ControlPair {
    const char* rule;
    float first;
    float second;
    bool same;  // both give the same factor or cutoff
};

std::ostream& operator<<(std::ostream& out, const ControlPair& pair) {
    return out << pair.rule << " (" << pair.first << ", " << pair.second << ")";
}

// "Size" sets the comb feedback m = 0.2 Size + 0.8, held within -0.99 .. 0.99. Equal factors
// give equal output, different ones different output.
TEST(ReverbControls, FeedbackFactorFollowsSizeUpToItsLimits) {
    const ControlPair pairs[] = {
        {"NaN counts as zero", NaN, 0.0f, true},
        {"0.992 is held at 0.99", 0.96f, 1.0f, true},
        {"large sizes are held at 0.99", 1.0f, 20.0f, true},
        {"infinity is held at 0.99", Inf, 1.0f, true},
        {"0.988 is below the limit", 0.94f, 1.0f, false},
        {"-1.0 is held at -0.99", -9.0f, -20.0f, true},
        {"negative infinity is held at -0.99", -Inf, -20.0f, true},
        {"-0.98 is above the lower limit", -8.9f, -20.0f, false},
        {"the default 0.9 differs from 0.8", 0.5f, 0.0f, false},
    };
    const std::vector<float> signal = noise(2000, 11);
    for (const ControlPair& pair : pairs) {
        SCOPED_TRACE(::testing::PrintToString(pair));
        const auto first = withControls(signal, pair.first, 0.5f);
        const auto second = withControls(signal, pair.second, 0.5f);
        EXPECT_EQ(static_cast<bool>(sameBits(first, second)), pair.same);
    }
}

TEST(ReverbControls, SizeMinusFourStopsTheLinesSoTheOutputIsSilent) {
    for (float sample : withControls(noise(3000, 5), -4.0f, 0.5f)) {
        ASSERT_EQ(bitsOf(sample), 0u);
    }
}

// The limits keep every comb's feedback below 1 in magnitude: a sustained loud input leaves the
// output finite and bounded whatever "Size" says.
TEST(ReverbControls, NoSizeLetsTheLinesGrowWithoutBound) {
    const std::vector<float> signal = noise(40000, 13, 1.8f);
    for (float size : {-1000.0f, -20.0f, 20.0f, 1000.0f}) {
        SCOPED_TRACE(size);
        for (float sample : withControls(signal, size, 2.0f)) {
            ASSERT_TRUE(std::isfinite(sample));
            ASSERT_LT(std::fabs(sample), 100.0f);
        }
    }
}

// "Damp" sets the cutoff Damp * 0.5 * rate / 3, no lower than 100 Hz and no higher than rate / 3;
// the ceiling wins where it lies below the floor.
TEST(ReverbControls, CutoffFollowsDampBetweenFloorAndCeiling) {
    struct Case {
        ControlPair pair;
        float rate;
    };
    const Case cases[] = {
        {{"below the floor", -1.0f, 0.0f, true}, SampleRate},
        {{"7 Hz is raised to the floor", 0.001f, 0.0f, true}, SampleRate},
        {{"NaN lands on the floor", NaN, 0.0f, true}, SampleRate},
        {{"negative infinity lands on the floor", -Inf, 0.0f, true}, SampleRate},
        {{"735 Hz is above the floor", 0.1f, 0.0f, false}, SampleRate},
        {{"beyond the ceiling", 2.0f, 50.0f, true}, SampleRate},
        {{"infinity lands on the ceiling", Inf, 2.0f, true}, SampleRate},
        {{"half the ceiling differs from the ceiling", 1.0f, 2.0f, false}, SampleRate},
        {{"a ceiling of 100 Hz wins over the floor", 0.0f, 2.0f, true}, 300.0f},
        {{"a ceiling below the floor wins", 0.5f, 30.0f, true}, 200.0f},
    };
    const std::vector<float> signal = noise(2000, 17);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pair));
        const auto first = withControls(signal, 0.5f, c.pair.first, c.rate);
        const auto second = withControls(signal, 0.5f, c.pair.second, c.rate);
        EXPECT_EQ(static_cast<bool>(sameBits(first, second)), c.pair.same);
    }
}

// Only the first sample of a call sets the feedback and the cutoff.
TEST(ReverbControls, AreReadAtTheFirstSampleOfEachCallOnly) {
    const std::vector<float> signal = noise(2048, 19);
    auto steady = openedWith(signal);
    auto ramped = openedWith(signal);
    const int32_t blocks[][2] = {{0, 512}, {512, 100}, {612, 900}, {1512, 536}};
    const float settings[][2] = {{0.5f, 0.5f}, {-2.0f, 1.5f}, {0.9f, 0.0f}, {0.2f, 0.3f}};
    for (int32_t b = 0; b < 4; ++b) {
        const int32_t offset = blocks[b][0];
        const int32_t frames = blocks[b][1];
        for (int32_t i = offset; i < offset + frames; ++i) {
            const bool first = i == offset;
            steady->buffer(PinSize)[i] = settings[b][0];
            steady->buffer(PinDamp)[i] = settings[b][1];
            ramped->buffer(PinSize)[i] = first ? settings[b][0] : 3.0f * (i % 7) - 9.0f;
            ramped->buffer(PinDamp)[i] = first ? settings[b][1] : NaN;
        }
        EXPECT_TRUE(sameBits(ramped->run(frames, offset), steady->run(frames, offset))) << b;
    }
}

// ---------------------------------------------------------------------------------------------
// Activity

TEST(ReverbActivity, ASingleImpulseGivesNoOutputAndWaitsFrozenForInput) {
    const std::vector<float> later = noise(1000, 23);
    std::vector<float> waiting(4000, 0.0f);
    waiting[0] = 0.5f;
    std::copy(later.begin(), later.end(), waiting.begin() + 3000);
    auto rig = openedWith(waiting);
    for (float sample : rig->run(3000)) {
        ASSERT_EQ(bitsOf(sample), 0u);
    }
    const std::vector<float> resumed = rig->run(1000, 3000);

    // The zeros in between changed nothing: the same as the input following the impulse at once.
    std::vector<float> direct(1001, 0.5f);
    std::copy(later.begin(), later.end(), direct.begin() + 1);
    auto reference = openedWith(direct);
    const std::vector<float> expected = reference->run(1001);
    EXPECT_TRUE(sameBits(resumed, std::vector<float>(expected.begin() + 1, expected.end())));
}

// Non-zero input makes a sample active whatever the output buffer holds.
TEST(ReverbActivity, ConstantInputKeepsEverySampleActive) {
    auto clean = openedWith(std::vector<float>(2048, 0.1f));
    auto cluttered = openedWith(std::vector<float>(2048, 0.1f));
    const float clutter[] = {0.0f, NaN, 1e30f, -0.0f, -3.0f, Inf, 1e-40f};
    for (int32_t i = 0; i < 2048; ++i) {
        cluttered->buffer(PinOutput)[i] = clutter[i % 7];
    }
    EXPECT_TRUE(sameBits(cluttered->run(2048), clean->run(2048)));
}

// A sample whose input and previous output are zero is skipped: it repeats the last output and
// advances nothing, so the next active sample goes on from the frozen state.
TEST(ReverbActivity, SkippedSamplesRepeatTheLastOutput) {
    auto rig = openedWith(noise(512, 29));
    Lockstep lockstep(*rig);
    // Two blocks of input, so that no output of the second is zero.
    ASSERT_TRUE(lockstep.process(0, 512));
    ASSERT_TRUE(lockstep.process(0, 512));
    rig->fill(PinInput, 0.0f);
    std::fill(rig->buffer(PinOutput) + 100, rig->buffer(PinOutput) + 200, 0.0f);
    ASSERT_TRUE(lockstep.process(0, 512));
    const float* out = rig->buffer(PinOutput);
    ASSERT_NE(out[99], 0.0f);
    for (int32_t i = 100; i < 200; ++i) {
        ASSERT_EQ(bitsOf(out[i]), bitsOf(out[99])) << i;
    }
    EXPECT_NE(bitsOf(out[200]), bitsOf(out[99]));
}

// Once the input stops, each index stays active while its previous output is non-zero, so the
// tail rings out block by block until the guard turns it into exact zeros, which then stay.
TEST(ReverbActivity, ATailRingsOutUntilTheGuardMakesItExactlyZero) {
    constexpr int32_t Block = 512;
    auto rig = openedWith(noise(Block, 31));
    rig->fill(PinSize, -2.0f);  // m = 0.4: a short tail
    Lockstep lockstep(*rig);
    for (int32_t b = 0; b < 3; ++b) {
        ASSERT_TRUE(lockstep.process(0, Block));
    }
    rig->fill(PinInput, 0.0f);
    int32_t blocks = 0;
    int32_t sounding = Block;
    while (sounding > 0 && blocks < 3000) {
        ASSERT_TRUE(lockstep.process(0, Block)) << "block " << blocks;
        sounding = static_cast<int32_t>(std::count_if(rig->buffer(PinOutput),
                                                      rig->buffer(PinOutput) + Block,
                                                      [](float s) { return s != 0.0f; }));
        ++blocks;
    }
    ASSERT_EQ(sounding, 0) << "still ringing after " << blocks << " blocks";
    EXPECT_GT(blocks, 2);
    for (int32_t b = 0; b < 3; ++b) {
        ASSERT_TRUE(lockstep.process(0, Block));
        for (int32_t i = 0; i < Block; ++i) {
            ASSERT_EQ(bitsOf(rig->buffer(PinOutput)[i]), 0u);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Comb loops and the denormal guard

// The host forces samples active by leaving non-zero values in the output buffer.
void forceActive(ReverbRig& rig, int32_t from, int32_t to, int32_t every = 1) {
    for (int32_t i = from; i < to; i += every) {
        rig.buffer(PinOutput)[i] = 1.0f;
    }
}

// An impulse written into every line reaches the tap sum first through the shortest line, 261
// active samples long, 260 active samples later: the output is exactly zero until then.
TEST(ReverbCombs, AnImpulseReachesTheTapsThroughTheShortestLoop) {
    std::vector<float> impulse(1200, 0.0f);
    impulse[0] = 0.5f;
    auto everySample = openedWith(impulse);
    forceActive(*everySample, 1, 1200);
    const std::vector<float> out = everySample->run(1200);
    for (int32_t i = 0; i < 260; ++i) {
        ASSERT_EQ(bitsOf(out[i]), 0u) << i;
    }
    EXPECT_NE(out[260], 0.0f);

    // Counted in active samples: with every other sample skipped it takes twice as long, and the
    // skipped samples in between repeat the output before them.
    auto everyOther = openedWith(impulse);
    forceActive(*everyOther, 2, 1200, 2);
    const std::vector<float> sparse = everyOther->run(1200);
    for (int32_t i = 0; i < 520; ++i) {
        ASSERT_EQ(bitsOf(sparse[i]), 0u) << i;
    }
    EXPECT_EQ(bitsOf(sparse[520]), bitsOf(out[260]));
    EXPECT_EQ(bitsOf(sparse[521]), bitsOf(sparse[520]));
    EXPECT_EQ(bitsOf(sparse[522]), bitsOf(out[261]));
}

// The output passes (v + 1e-18) - 1e-18: from 2^-89 up a value passes unchanged, below it is
// rounded to a multiple of 2^-112, and below about 9.6e-35 it becomes zero.
TEST(ReverbCombs, TheGuardRoundsTinyOutputsToMultiplesOfTwoToTheMinus112) {
    // The first output an impulse produces, before and after the guard.
    struct FirstOutput {
        float filtered;
        float written;
    };
    const auto firstOutput = [](float impulse) {
        std::vector<float> input(261, 0.0f);
        input[0] = impulse;
        auto rig = openedWith(input);
        forceActive(*rig, 1, 261);
        Lockstep lockstep(*rig);
        EXPECT_TRUE(lockstep.process(0, 261));
        return FirstOutput{lockstep.plain().filterOutput(), rig->buffer(PinOutput)[260]};
    };
    const FirstOutput loud = firstOutput(0.5f);
    ASSERT_GT(std::fabs(loud.filtered), 1e-3f);
    EXPECT_EQ(bitsOf(loud.written), bitsOf(loud.filtered));

    // The first output is linear in the impulse as long as it stays a normal float.
    const float gainPerImpulse = loud.filtered / 0.5f;
    const double unit = std::ldexp(1.0, -112);
    for (double target : {1e-30, 3e-32, 2.5e-34}) {
        SCOPED_TRACE(target);
        const FirstOutput tiny = firstOutput(static_cast<float>(target / gainPerImpulse));
        ASSERT_NEAR(tiny.filtered, target, target * 1e-3);
        const float nearest = static_cast<float>(std::nearbyint(tiny.filtered / unit) * unit);
        EXPECT_EQ(bitsOf(tiny.written), bitsOf(nearest));
        EXPECT_NE(bitsOf(tiny.written), bitsOf(tiny.filtered));
    }
    for (double target : {1e-36, 9e-35}) {
        SCOPED_TRACE(target);
        const FirstOutput vanishing = firstOutput(static_cast<float>(target / gainPerImpulse));
        ASSERT_NE(vanishing.filtered, 0.0f);
        EXPECT_EQ(bitsOf(vanishing.written), 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// Calls

TEST(ReverbCalls, ZeroOrNegativeFramesWriteNothingAndChangeNothing) {
    const std::vector<float> signal = noise(1024, 37);
    auto interrupted = openedWith(signal);
    auto plain = openedWith(signal);
    ASSERT_TRUE(sameBits(interrupted->run(256), plain->run(256)));
    std::fill(interrupted->buffer(PinOutput) + 256, interrupted->buffer(PinOutput) + 1024, 7.0f);
    std::fill(plain->buffer(PinOutput) + 256, plain->buffer(PinOutput) + 1024, 7.0f);
    const std::vector<float> before(interrupted->buffer(PinOutput),
                                    interrupted->buffer(PinOutput) + 1024);
    for (int32_t frames : {0, -1, -256, std::numeric_limits<int32_t>::min()}) {
        interrupted->host().process(256, frames);
        ASSERT_TRUE(sameBits(interrupted->buffer(PinOutput), before.data(), 1024)) << frames;
    }
    EXPECT_TRUE(sameBits(interrupted->run(768, 256), plain->run(768, 256)));
}

class ReverbPaths : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Builds, ReverbPaths, ::testing::ValuesIn(Plugins),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string name = info.param;
                             return std::string(name == "combverb"            ? "Shipped"
                                                : name == "combverb_baseline" ? "Baseline"
                                                                              : "Plain");
                         });

// The host may hand "Input" and "Output" one buffer: every input sample must be read before the
// output at its index is written, and the previous output read for the activity rule is then the
// input itself.
TEST_P(ReverbPaths, InputAndOutputMayShareOneBuffer) {
    ReverbRig rig(GetParam(), 6000);
    rig.open(SampleRate);
    rig.shareBuffer(PinOutput, PinInput);
    Lockstep lockstep(rig);
    const std::vector<float> loud = noise(6000, 41);
    const int32_t blocks[][2] = {{0, 1024}, {1024, 64}, {1100, 1500}, {3000, 17}, {3017, 2983}};
    for (const auto& block : blocks) {
        std::vector<float> input(loud.begin() + block[0], loud.begin() + block[0] + block[1]);
        for (size_t i = 0; i < input.size(); ++i) {
            if ((i / 40) % 5 == 4) {
                input[i] = 0.0f;  // gaps, skipped in place
            }
        }
        input[input.size() / 2] = NaN;
        setInput(rig, input, block[0]);
        ASSERT_TRUE(lockstep.process(block[0], block[1])) << "block at " << block[0];
    }
}

// ---------------------------------------------------------------------------------------------
// The plain rules, bit for bit

struct Scenario {
    const char* name;
    float rate;
    std::vector<int32_t> blocks;  // frames of consecutive calls, cycled
    std::function<float(int32_t)> input;
    std::function<float(int32_t)> size;  // per call, by call number
    std::function<float(int32_t)> damp;
};

std::vector<Scenario> scenarios() {
    const std::vector<float> signal = noise(1 << 16, 43);
    const auto steady = [signal](int32_t i) { return signal[i % signal.size()]; };
    const auto half = [](int32_t) { return 0.5f; };
    return {
        {"blocks of 1024", SampleRate, {1024}, steady, half, half},
        {"blocks of 64", SampleRate, {64}, steady, half, half},
        {"uneven blocks",
         SampleRate,
         {1, 7, 16, 17, 33, 100, 255, 3, 513, 64, 1000},
         steady,
         half,
         half},
        {"bursts and silence",
         SampleRate,
         {256, 300, 700},
         [steady](int32_t i) { return (i / 1500) % 3 == 2 ? 0.0f : steady(i); },
         half,
         half},
        {"sparse clicks",
         SampleRate,
         {128, 2048},
         [](int32_t i) { return i % 997 == 0 ? 0.3f : 0.0f; },
         half,
         half},
        {"controls change at every call",
         SampleRate,
         {200, 64, 31},
         steady,
         [](int32_t call) {
             const float sizes[] = {0.5f, -20.0f, 1.0f, -4.0f, 0.96f, NaN, -9.5f, 20.0f, 0.0f};
             return sizes[call % 9];
         },
         [](int32_t call) {
             const float damps[] = {0.5f, 0.0f, 2.0f, NaN, 1.0f, -3.0f, 0.25f, 50.0f};
             return damps[call % 8];
         }},
        {"non-finite and huge inputs",
         SampleRate,
         {512, 77},
         [steady](int32_t i) {
             const float odd[] = {NaN, Inf, -Inf, 3e38f, -2e38f};
             return i % 61 == 0 ? odd[(i / 61) % 5] : steady(i);
         },
         [](int32_t) { return 0.99f; },
         half},
        {"tiny inputs",
         SampleRate,
         {1024, 48},
         [steady](int32_t i) { return steady(i) * (i % 4000 < 2000 ? 1e-33f : 1e-39f); },
         half,
         half},
        {"a low rate", 300.0f, {64, 100}, steady, half, [](int32_t) { return 0.0f; }},
    };
}

// Plays `total` samples of a scenario into the rig call by call, the calls moving through the
// host's buffer of `span` samples as a host's sub-blocks do and starting again at 0; `process`
// makes each call with its offset and frames and says whether to go on.
template <class Process>
void playScenario(const Scenario& scenario, ReverbRig& rig, int32_t span, int32_t total,
                  Process process) {
    int32_t done = 0;
    for (int32_t call = 0; done < total; ++call) {
        const int32_t frames = scenario.blocks[call % scenario.blocks.size()];
        const int32_t offset = (done % span) + frames <= span ? done % span : 0;
        for (int32_t i = 0; i < frames; ++i) {
            rig.buffer(PinInput)[offset + i] = scenario.input(done + i);
        }
        rig.buffer(PinSize)[offset] = scenario.size(call);
        rig.buffer(PinDamp)[offset] = scenario.damp(call);
        if (!process(call, done, offset, frames)) {
            return;
        }
        done += frames;
    }
}

TEST_P(ReverbPaths, EveryScenarioMatchesThePlainRulesBitForBit) {
    constexpr int32_t Span = 4096;  // each call's samples lie in one host buffer of this size
    constexpr int32_t Total = 40000;
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        ReverbRig rig(GetParam(), Span);
        rig.open(scenario.rate);
        Lockstep lockstep(rig, scenario.rate);
        playScenario(scenario, rig, Span, Total,
                     [&](int32_t call, int32_t done, int32_t offset, int32_t frames) {
                         const bool same = lockstep.process(offset, frames);
                         EXPECT_TRUE(same) << "call " << call << " at sample " << done;
                         return same;
                     });
    }
}

// Every scenario through the plug-in against the bits this code produced when it was written:
// every build (32- and 64-bit, Windows, optimised or not, sanitised) and every instruction-set
// path must give the same, whatever its maths library answers for the tangent. The scenario with
// huge inputs is pinned apart: it overflowed the lines to infinities and NaN until the stores
// were held within the float range, and the others kept their bits through that change.
TEST_P(ReverbPaths, OutputBitsAreTheSameInEveryBuild) {
    constexpr int32_t Span = 4096;
    constexpr int32_t Total = 20000;
    plugin_test::BitDigest finite;
    plugin_test::BitDigest huge;
    for (const Scenario& scenario : scenarios()) {
        const bool overflows = std::string(scenario.name) == "non-finite and huge inputs";
        ReverbRig rig(GetParam(), Span);
        rig.open(scenario.rate);
        playScenario(scenario, rig, Span, Total,
                     [&](int32_t, int32_t, int32_t offset, int32_t frames) {
                         for (float sample : rig.run(frames, offset)) {
                             (overflows ? huge : finite).add(sample);
                         }
                         return true;
                     });
    }
    EXPECT_EQ(finite.value, 9056063744899197054ull);
    EXPECT_EQ(huge.value, 2626531478979579076ull);
}

// The filter's output is rounded to float as a float store rounds it: to nearest, ties to even.
// A tie built on purpose: an impulse's first tap is the shortest line's slot alone, m x, and with
// m = 0.5 and the right x the mix is exactly 1 or 3. Then the first output is a1 * mix: with mix
// 1 it shows a1, and with mix 3, for an odd a1 below 4/3 of its power of two, it lies halfway
// between two floats.
TEST_P(ReverbPaths, FilterOutputTiesRoundToEven) {
    const auto mixOf = [](float impulse) {
        const float slot = static_cast<float>(static_cast<double>(impulse) * 0.5);
        return static_cast<float>(static_cast<double>(0.09f) * slot);
    };
    const auto impulseFor = [&](float mix) {
        float impulse = static_cast<float>(mix / 0.045);
        for (int32_t step = 0; step < 64 && mixOf(impulse) != mix; ++step) {
            impulse = std::nextafter(impulse, mixOf(impulse) < mix ? Inf : -Inf);
        }
        return impulse;
    };
    // The output at 260, in a run that goes on, so that the rounded value also feeds the
    // filter's next samples.
    const auto firstOutput = [&](float impulse, float damp) {
        std::vector<float> input(300, 0.0f);
        input[0] = impulse;
        ReverbRig rig(GetParam(), 300);
        rig.open(SampleRate);
        setInput(rig, input);
        rig.fill(PinSize, -1.5f);  // m = 0.5
        rig.fill(PinDamp, damp);
        forceActive(rig, 1, 300);
        Lockstep lockstep(rig);
        EXPECT_TRUE(lockstep.process(0, 300));
        return rig.buffer(PinOutput)[260];
    };
    const float one = impulseFor(1.0f);
    const float three = impulseFor(3.0f);
    ASSERT_EQ(mixOf(one), 1.0f);
    ASSERT_EQ(mixOf(three), 3.0f);
    int32_t ties = 0;
    for (int32_t step = 0; step < 200 && ties < 3; ++step) {
        const float damp = 0.2f + 0.0037f * step;
        const float a1 = firstOutput(one, damp);
        const double exact = 3.0 * a1;  // exact in double
        const float below = static_cast<float>(std::ldexp(
            std::trunc(std::ldexp(exact, 23 - std::ilogb(exact))), std::ilogb(exact) - 23));
        const float above = std::nextafter(below, Inf);
        if (exact - below != above - exact || (bitsOf(below) & 1) != 0) {
            continue;  // no tie, or one whose even neighbour is also the one away from zero
        }
        SCOPED_TRACE(damp);
        EXPECT_EQ(bitsOf(firstOutput(three, damp)), bitsOf(below));
        ++ties;
    }
    EXPECT_GT(ties, 0) << "no Damp setting gave a tie";
}

// ---------------------------------------------------------------------------------------------
// Non-finite input

// A NaN or infinite input sample counts as zero, in the activity rule and in the lines: one bad
// sample cannot poison the lines.
TEST(ReverbInput, NonFiniteSamplesCountAsZero) {
    std::vector<float> clean = noise(4000, 47);
    for (int32_t i = 1000; i < 2000; ++i) {
        clean[i] = 0.0f;  // a gap, so that some non-finite samples meet a silent index
    }
    std::vector<float> spoiled = clean;
    const float bad[] = {NaN, Inf, -Inf, -NaN};
    for (int32_t i = 0; i < 4000; i += 37) {
        spoiled[i] = bad[(i / 37) % 4];
        clean[i] = 0.0f;
    }
    const std::vector<float> out = openedWith(spoiled)->run(4000);
    EXPECT_TRUE(sameBits(out, openedWith(clean)->run(4000)));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return std::isfinite(s); }));
}

// A rate the host may send at open that leaves the cutoff no finite tangent (0, NaN, infinities,
// one so small that a third of it is 0) once filled every active sample with NaN until the next
// open. The filter now takes the coefficients of a cutoff at a third of the rate: the output is
// finite from the first sample. Other rates keep their bits (the pinned digests).
TEST(ReverbRecovery, EveryRateAtOpenGivesFiniteOutput) {
    const float rates[] = {0.0f, -0.0f, NaN, Inf, -Inf, 1e-45f, 3e-45f, -44100.0f, 1e30f};
    const std::vector<float> signal = noise(3000, 53);
    for (float rate : rates) {
        SCOPED_TRACE(rate);
        ReverbRig rig("combverb", 3000);
        rig.open(rate);
        setInput(rig, signal);
        Lockstep lockstep(rig, rate);
        const int32_t blocks[][2] = {{0, 1024}, {1024, 64}, {1088, 1912}};
        for (const auto& block : blocks) {
            ASSERT_TRUE(lockstep.process(block[0], block[1]));
        }
        const float* out = rig.buffer(PinOutput);
        EXPECT_TRUE(std::all_of(out, out + 3000, [](float s) { return std::isfinite(s); }));
    }
}

// An input beyond about 3.4e36 once drove a comb line past the float range; the infinity met
// another in the tap sum or the filter and left NaN in the lines and the filter for ever. Lines,
// mix and filter output now stay within the float range when stored, so with non-finite input
// counting as zero no output is ever non-finite: the bound on recovery is zero samples. The huge
// values then decay with the lines' feedback like any others.
TEST_P(ReverbPaths, HugeInputNeverLeavesTheOutputNonFinite) {
    constexpr int32_t Block = 512;
    ReverbRig rig(GetParam(), Block);
    rig.open(SampleRate);
    rig.fill(PinSize, 1.0f);  // m = 0.99, the longest memory
    Lockstep lockstep(rig);
    const std::vector<float> ordinary = noise(Block, 59);
    const float huge[] = {3.4e38f, -3.4e38f, 1e37f, 3.5e36f};
    for (int32_t b = 0; b < 40; ++b) {
        std::vector<float> input = ordinary;
        if (b < 8) {
            for (int32_t i = 0; i < Block; ++i) {
                input[i] = huge[(b + i / 97) % 4];  // sustained, both signs
            }
        }
        setInput(rig, input);
        ASSERT_TRUE(lockstep.process(0, Block)) << "block " << b;
        const float* out = rig.buffer(PinOutput);
        ASSERT_TRUE(std::all_of(out, out + Block, [](float s) { return std::isfinite(s); }))
            << "block " << b;
    }
}

}  // namespace
}  // namespace reverb_test
