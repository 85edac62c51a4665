// The Partiola oscillator, loaded from its plug-in and driven through the host layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "module_instance.h"
#include "oscillator_reference.h"
#include "oscillator_rig.h"
#include "pin_rows.h"

namespace oscillator_test {
namespace {

// NaN and Inf are fed in as pitch, scale, ratio, sample rate and level values, to exercise how the
// oscillator handles non-finite input.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
// Kept as int32_t so they compare directly with announcedStatus() and with the value field of
// recorded requests.
constexpr int32_t Running = static_cast<int32_t>(PinStatus::Running);
constexpr int32_t OneOff = static_cast<int32_t>(PinStatus::OneOff);

// ---------------------------------------------------------------------------------------------
// Descriptor and pins

TEST(OscillatorDescriptor, NamesTheModuleWithOneCreditLine) {
    std::string error;
    // On failure readModuleInfo leaves info empty and explains why in error, which the ASSERT then
    // prints.
    const auto info = host::readModuleInfo(oscillatorLibrary(), error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->name, "Partiola");
    EXPECT_EQ(info->identifier, "Partiola");
    EXPECT_EQ(info->interfaceVersion, 2150);
    const std::string head = "Partiola v1.0\n";
    // compare returns 0 only when the first head.size() characters equal head, so about must begin
    // with exactly "Partiola v1.0" and a line break.
    ASSERT_EQ(info->about.compare(0, head.size(), head), 0) << info->about;
    const std::string credit = info->about.substr(head.size());
    EXPECT_FALSE(credit.empty());
    // Whatever follows the head must be non-empty and hold no further line break, so the credit is
    // exactly one line.
    EXPECT_EQ(credit.find('\n'), std::string::npos);
}

using plugin_test::PinRow;

// Builds the 41 rows in pin order: Pitch, Output, 16 levels, 16 ratios, then 7 further pins; 2 +
// 16 + 16 + 7 = 41, matching PinCount and PinScale = 34.
std::vector<PinRow> expectedPins() {
    const int32_t audio = static_cast<int32_t>(PinDataType::Audio);
    const int32_t enumType = static_cast<int32_t>(PinDataType::Enum);
    const int32_t in = static_cast<int32_t>(PinDirection::In);
    const int32_t out = static_cast<int32_t>(PinDirection::Out);
    // "Freq Mode" alone declares the setting direction.
    const int32_t inSetting = static_cast<int32_t>(PinDirection::InSetting);
    // Static because each PinRow takes c_str() pointers into these strings; local vectors would
    // leave the returned rows pointing at freed memory.
    static const std::vector<std::string> levelNames = [] {
        std::vector<std::string> names;
        for (int k = 1; k <= Partials; ++k) {
            names.push_back("Lv" + std::to_string(k));
        }
        return names;
    }();
    static const std::vector<std::string> ratioNames = [] {
        std::vector<std::string> names;
        for (int k = 1; k <= Partials; ++k) {
            names.push_back("R" + std::to_string(k));
        }
        return names;
    }();
    // Each ratio pin's default text is its partial number, "1" to "16", in step with the level and
    // ratio names.
    static const std::vector<std::string> ratioDefaults = [] {
        std::vector<std::string> texts;
        for (int k = 1; k <= Partials; ++k) {
            texts.push_back(std::to_string(k));
        }
        return texts;
    }();
    // Output carries neither default nor range text, which is why the GetPinProperties check below
    // finds those descriptor fields untouched.
    std::vector<PinRow> rows = {{"Pitch", in, audio, "0", nullptr},
                                {"Output", out, audio, nullptr, nullptr}};
    for (int k = 0; k < Partials; ++k) {
        rows.push_back({levelNames[k].c_str(), in, audio, "0", nullptr});
    }
    for (int k = 0; k < Partials; ++k) {
        rows.push_back({ratioNames[k].c_str(), in, audio, ratioDefaults[k].c_str(), "256,1,256,1"});
    }
    rows.push_back({"Scale", in, audio, "1", "4,0,4,0"});
    rows.push_back({"Spacing", in, enumType, "0", "Equidistant, Custom"});
    rows.push_back({"Harmonics", in, enumType, "0", "None, 1, 2, 3, 4, 5, 6, 7"});
    rows.push_back({"HrmAmps", in, enumType, "1", "Equal, 1/H, 1/HH, 1/HHH"});
    // Each label is the table size and each value its bit count, since 2^5 = 32 up to 2^14 =
    // 16384; the default "12" selects 4096.
    rows.push_back({"Table Size", in, enumType, "12",
                    "32=5, 64=6, 128=7, 256=8, 512=9, 1024=10, 2048=11, 4096=12, 8192=13, "
                    "16384=14"});
    rows.push_back({"Active", in, enumType, "0", "On, Off"});
    rows.push_back({"Freq Mode", inSetting, enumType, "0", "1 Volt/Octave,1 Volt/kHz"});
    return rows;
}

TEST(OscillatorPins, ListHasTheFortyOnePinsWithTheirTexts) {
    OscillatorRig rig;
    const auto& pins = rig.host().pins();
    // expectPinList compares the names and texts; the EXPECTs below pin the raw direction numbers
    // In 0, Out 1 and InSetting 3 as a host receives them.
    plugin_test::expectPinList(pins, expectedPins());
    // The numbers a host reads, whatever the names.
    EXPECT_EQ(pins[PinPitch].direction, 0);
    EXPECT_EQ(pins[PinOutput].direction, 1);
    EXPECT_EQ(pins[PinFreqMode].direction, 3);
}

TEST(OscillatorPins, EnumeratedPinsCarryTheirStatedValues) {
    OscillatorRig rig;
    const auto& pins = rig.host().pins();
    struct Case {
        int32_t pin;
        const char* defaultLabel;
        std::vector<std::pair<const char*, int32_t>> entries;
    };
    // Each case lists only some of its entries. The default text is parsed with stoi and looked up
    // by value: Table Size's "12" must lead to the choice labelled "4096".
    const std::vector<Case> cases = {
        {PinSpacing, "Equidistant", {{"Equidistant", 0}, {"Custom", 1}}},
        {PinHarmonics, "None", {{"None", 0}, {"1", 1}, {"4", 4}, {"7", 7}}},
        {PinHrmAmps, "1/H", {{"Equal", 0}, {"1/H", 1}, {"1/HH", 2}, {"1/HHH", 3}}},
        {PinTableSize, "4096", {{"32", 5}, {"4096", 12}, {"8192", 13}, {"16384", 14}}},
        {PinActive, "On", {{"On", 0}, {"Off", 1}}},
        {PinFreqMode, "1 Volt/Octave", {{"1 Volt/Octave", 0}, {"1 Volt/kHz", 1}}},
    };
    for (const Case& c : cases) {
        const host::PinInfo& pin = pins[c.pin];
        SCOPED_TRACE(pin.name);
        ASSERT_TRUE(pin.defaultText);
        const host::EnumChoice* byDefault =
            host::findChoiceByValue(pin.choices, std::stoi(*pin.defaultText));
        ASSERT_NE(byDefault, nullptr);
        EXPECT_EQ(byDefault->label, c.defaultLabel);
        for (const auto& [label, value] : c.entries) {
            const host::EnumChoice* choice = host::findChoiceByLabel(pin.choices, label);
            ASSERT_NE(choice, nullptr) << label;
            EXPECT_EQ(choice->value, value) << label;
        }
    }
    // The entries lists are samples, so the full counts are checked here: ten sizes (5 to 14) and
    // eight overtone counts (0 to 7).
    EXPECT_EQ(pins[PinTableSize].choices.size(), 10u);
    EXPECT_EQ(pins[PinHarmonics].choices.size(), 8u);
}

TEST(OscillatorPins, HostRequestWritesOnlyTheFieldsThePinHas) {
    OscillatorRig rig;
    // Starts from a descriptor with every field pre-filled, so any field the module leaves alone
    // still shows the filled value afterwards.
    const PinDescriptor filled = plugin_test::scribbledDescriptor();
    PinDescriptor output = filled;
    // A pin that exists is answered with 1. Output writes its name but neither defaultValue,
    // rangeText, flags nor reserved.
    ASSERT_EQ(rig.host().dispatch(ModuleOpcode::GetPinProperties, PinOutput, 0, &output), 1);
    EXPECT_STREQ(output.name, "Output");
    EXPECT_EQ(output.defaultValue, plugin_test::UntouchedText);
    EXPECT_EQ(output.rangeText, plugin_test::UntouchedText);
    EXPECT_EQ(output.flags, filled.flags);
    EXPECT_EQ(output.reserved, filled.reserved);

    // Indices just past the end (41, 42), negative and INT32_MIN must all return 0 and leave every
    // byte of the descriptor as it was.
    for (int32_t index : {41, 42, -1, std::numeric_limits<int32_t>::min()}) {
        PinDescriptor probe = filled;
        EXPECT_EQ(rig.host().dispatch(ModuleOpcode::GetPinProperties, index, 0, &probe), 0)
            << index;
        EXPECT_EQ(std::memcmp(&probe, &filled, sizeof probe), 0) << index;
    }
}

// The state report belongs to the tests' build alone: the shipped plug-in must ignore its message
// like any other HostMessage and leave the host's record as it was.
TEST(OscillatorStateReport, OnlyTheTestBuildAnswers) {
    OscillatorRig shipped;
    shipped.open();
    // The report buffer is aligned and filled with 0x5a, so any write by the shipped build would
    // show as a changed byte.
    alignas(OscillatorStateReport) unsigned char report[sizeof(OscillatorStateReport)];
    std::memset(report, 0x5a, sizeof report);
    EXPECT_EQ(shipped.host().dispatch(ModuleOpcode::HostMessage, sizeof report, StateReportMessage,
                                      report),
              0);
    EXPECT_TRUE(
        std::all_of(report, report + sizeof report, [](unsigned char b) { return b == 0x5a; }));

    OscillatorRig inspected(Build::StateReport);
    inspected.open();
    // With the default table size 12 the index shift is 32 - 12 = 20, which a freshly opened
    // instance must already hold.
    EXPECT_EQ(inspected.state().tableShift, 20);
}

// ---------------------------------------------------------------------------------------------
// The wavetable, read through the output: pitch 0 V under the octave law is 13.75 Hz, so at a
// sample rate of 13.75 * S the lone first partial steps through the S entries one by one.

std::vector<float> readTable(OscillatorRig& rig, int bits) {
    // readTable makes output sample i equal table entry i. Pitch 0 V gives 13.75 Hz and the rate
    // is 13.75 * size, so the increment is 2^32 / size. For bits 12 that is 56320 Hz and an
    // increment of 2^20, which the shift of 20 turns into one entry per sample.
    const int32_t size = int32_t{1} << bits;
    // Frequency mode and spacing are written without announcement: a OneOff on Spacing would only
    // reset phases, which resetPhases below does anyway.
    rig.field(PinFreqMode) = 0;
    rig.field(PinSpacing) = 0;
    rig.fill(PinPitch, 0.0f);
    rig.fill(PinScale, 0.0f);  // only partial 1 sounds
    rig.soloPartial(0);
    rig.host().setSampleRate(13.75f * size);
    rig.resetPhases();
    // The last phase reached is (size - 1) * 2^32 / size, so exactly one period is read and no
    // entry is revisited.
    return rig.run(size);
}

// Compares bit patterns rather than values, so +0 against -0, or NaN against anything, counts as a
// difference. Reporting stops after five mismatches to keep failure output short.
void expectTable(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    int mismatches = 0;
    for (size_t i = 0; i < actual.size() && mismatches < 5; ++i) {
        if (bitsOf(actual[i]) != bitsOf(expected[i])) {
            ADD_FAILURE() << "entry " << i << ": " << actual[i] << " instead of " << expected[i];
            ++mismatches;
        }
    }
}

// Starts at 0 so an empty table yields 0. std::max keeps its first argument when the second is
// NaN, so NaN entries never raise the peak.
float peakOf(const std::vector<float>& table) {
    float peak = 0.0f;
    for (float e : table) {
        peak = std::max(peak, std::fabs(e));
    }
    return peak;
}

// The defaults are size 12, no overtones and law 1. The sine peaks at 0.5: entry 1024 is a quarter
// period and 3072 three quarters, and entry 0 must be +0 bit for bit.
TEST(OscillatorTable, DefaultsGiveAHalfSineOf4096Entries) {
    OscillatorRig rig(Build::StateReport);
    rig.open();
    EXPECT_EQ(rig.state().tableShift, 20);
    const std::vector<float> table = readTable(rig, 12);
    expectTable(table, referenceTable(12, 0, 1));
    ASSERT_EQ(table.size(), 4096u);
    EXPECT_EQ(bitsOf(table[0]), 0u);
    EXPECT_EQ(table[1024], 0.5f);
    EXPECT_EQ(table[3072], -0.5f);
    // The angle of entry 2048 is the float nearest to pi, not pi.
    EXPECT_EQ(table[2048], -0x1.777a5cp-25f);
}

// Each size is announced with set, which rebuilds the table. The shift runs from 32 - 5 = 27 down
// to 32 - 14 = 18.
TEST(OscillatorTable, EverySizeSpansOnePeriodWithItsShift) {
    OscillatorRig rig(Build::StateReport);
    rig.open();
    for (int16_t bits = 5; bits <= 14; ++bits) {
        SCOPED_TRACE(bits);
        rig.set(PinTableSize, bits);
        EXPECT_EQ(rig.state().tableShift, 32 - bits);
        expectTable(readTable(rig, bits), referenceTable(bits, 0, 1));
    }
}

// Expected peaks are checked to within 0.005; a peak of 0 skips that check for cases where only
// the entries are compared.
TEST(OscillatorTable, OvertoneLawsAndTheirPeaks) {
    struct Case {
        int16_t law;
        int16_t harmonics;
        float peak;  // 0: not checked
    };
    const Case cases[] = {{0, 7, 3.07f}, {1, 7, 0.837f}, {2, 7, 0.0f}, {3, 7, 0.497f},
                          {0, 1, 0.0f},  {1, 3, 0.0f},   {2, 5, 0.0f}, {3, 2, 0.0f}};
    OscillatorRig rig;
    // Written before open so the build at open already uses 16384 entries; readTable(rig, 14) then
    // reads all of them.
    rig.field(PinTableSize) = 14;
    rig.open();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "law " << c.law << ", overtones " << c.harmonics);
        // The overtone count is written silently, and the HrmAmps announcement that follows
        // rebuilds the table with both values.
        rig.field(PinHarmonics) = c.harmonics;
        rig.set(PinHrmAmps, c.law);
        const std::vector<float> table = readTable(rig, 14);
        expectTable(table, referenceTable(14, c.harmonics, c.law));
        if (c.peak != 0.0f) {
            EXPECT_NEAR(peakOf(table), c.peak, 0.005f);
        }
    }
}

// Sweeps all 10 * 8 * 4 = 320 combinations. The table size and overtone count are written
// silently, and each HrmAmps announcement rebuilds with them before the phases return to 0.
TEST(OscillatorTable, EntryZeroIsZeroForEverySetting) {
    OscillatorRig rig;
    rig.open();
    // Under the kHz law a pitch of 0 gives 0 Hz, so no phase moves between the reset and the one
    // sample read.
    rig.field(PinFreqMode) = 1;
    rig.fill(PinPitch, 0.0f);  // 0 Hz: every phase stays where the reset puts it
    rig.fill(PinScale, 0.0f);
    rig.soloPartial(0);
    for (int16_t bits = 5; bits <= 14; ++bits) {
        for (int16_t harmonics = 0; harmonics <= 7; ++harmonics) {
            for (int16_t law = 0; law <= 3; ++law) {
                rig.field(PinTableSize) = bits;
                rig.field(PinHarmonics) = harmonics;
                rig.set(PinHrmAmps, law);
                rig.resetPhases();
                ASSERT_EQ(bitsOf(rig.run(1)[0]), 0u)
                    << "bits " << bits << ", overtones " << harmonics << ", law " << law;
            }
        }
    }
}

// Opened at the largest size, so the table buffer holds 16384 floats. Those are copied out here
// and later compared against what remains after shrinking.
TEST(OscillatorTable, SmallerTableRewritesOnlyItsOwnEntries) {
    OscillatorRig rig(Build::StateReport);
    rig.field(PinTableSize) = 14;
    rig.field(PinHarmonics) = 7;
    rig.field(PinHrmAmps) = 0;
    rig.open();
    const float* buffer = rig.state().table;
    ASSERT_NE(buffer, nullptr);
    const std::vector<float> large(buffer, buffer + 16384);
    expectTable(large, referenceTable(14, 7, 0));

    // Shrinking to 5 bits must reuse the same pointer and set the shift to 27. Only the first 32
    // entries are rewritten; memcmp confirms entries 32 to 16383 are byte-identical to before.
    rig.set(PinTableSize, 5);
    EXPECT_EQ(rig.state().table, buffer) << "a change of size must not reallocate";
    EXPECT_EQ(rig.state().tableShift, 27);
    expectTable(std::vector<float>(buffer, buffer + 32), referenceTable(5, 7, 0));
    EXPECT_EQ(std::memcmp(buffer + 32, large.data() + 32, (16384 - 32) * sizeof(float)), 0);
}

// Sizes clamp into 5..14 and overtone counts into 0..7. For example 20 becomes 14, -3 and 4 become
// 5, 15 becomes 14; 9 and 100 overtones become 7 and -1 becomes 0.
TEST(OscillatorTable, OutOfRangePinValuesAreClampedIntoTheLists) {
    struct Case {
        int16_t bits, harmonics;
        int usedBits, usedHarmonics;
    };
    const Case cases[] = {
        {20, 9, 14, 7},
        {-3, -1, 5, 0},
        {4, 8, 5, 7},
        {15, 100, 14, 7},
        {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), 5, 7}};
    OscillatorRig rig(Build::StateReport);
    rig.field(PinHrmAmps) = 0;
    rig.open();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.harmonics << " overtones");
        rig.field(PinHarmonics) = c.harmonics;
        // The overtone count is written first so this announced size change rebuilds with both
        // values; the shift check shows the clamped size took effect.
        rig.set(PinTableSize, c.bits);
        EXPECT_EQ(rig.state().tableShift, 32 - c.usedBits);
        expectTable(readTable(rig, c.usedBits), referenceTable(c.usedBits, c.usedHarmonics, 0));
    }
}

// ---------------------------------------------------------------------------------------------
// Open and pin-status handling

// Sounds all sixteen partials for a while, so that every phase has left 0.
void spinPhases(OscillatorRig& rig) {
    // At 0.3 V under the default octave law the fundamental is 13.75 * 1024^0.3 = 110 Hz. After
    // 777 frames every partial's phase must have moved, even at the default level of 0.
    rig.fill(PinPitch, 0.3f);
    rig.run(777);
    for (int k = 0; k < Partials; ++k) {
        // This ASSERT returns only from spinPhases; each caller goes on regardless.
        ASSERT_NE(rig.state().phase[k], 0u) << k;
    }
}

std::vector<uint32_t> phasesOf(OscillatorRig& rig) {
    // Takes one state report and copies its 16 phases, so the result can be compared whole with
    // ==.
    const OscillatorStateReport state = rig.state();
    return std::vector<uint32_t>(state.phase, state.phase + Partials);
}

bool allPhasesZero(OscillatorRig& rig) {
    return phasesOf(rig) == std::vector<uint32_t>(Partials, 0u);
}

TEST(OscillatorOpen, BindsThenAnnouncesTheOutputRunningAtTheSampleClock) {
    OscillatorRig rig(Build::StateReport);
    // 4321 is only a marker: finding it in the last request shows the Running announcement carries
    // the host's sample clock.
    rig.host().setSampleClock(4321);
    rig.open();
    const auto& requests = rig.host().requests();
    ASSERT_FALSE(requests.empty());
    // The first request, GetPinCount, shows open asks the host about its pins before it announces
    // anything.
    EXPECT_EQ(requests.front().opcode, static_cast<int32_t>(HostOpcode::GetPinCount));
    const host::HostRequest& last = requests.back();
    EXPECT_EQ(last.opcode, static_cast<int32_t>(HostOpcode::SendPinStatus));
    EXPECT_EQ(last.index, PinOutput);
    EXPECT_EQ(last.value, Running);
    EXPECT_EQ(last.ptr, 4321);
    // Open sends exactly one status announcement and one ProcessFunctionChanged. Before any
    // process call the frequency is 0 and every phase is 0.
    EXPECT_EQ(rig.host().requestsOf(HostOpcode::SendPinStatus).size(), 1u);
    EXPECT_EQ(rig.host().requestsOf(HostOpcode::ProcessFunctionChanged).size(), 1u);
    EXPECT_EQ(rig.state().frequency, 0.0f);
    EXPECT_TRUE(allPhasesZero(rig));
}

TEST(OscillatorOpen, OpenedWhileOffRunsUntilTheFirstPinChange) {
    OscillatorRig rig;
    // Active = 1 means Off, written silently: open still announces Running, and sound comes out
    // until a pin announcement makes the module read Active.
    rig.field(PinActive) = 1;
    rig.open();
    EXPECT_EQ(rig.host().announcedStatus(PinOutput), Running);
    rig.fill(PinPitch, 0.5f);
    rig.fill(PinLevel1, 1.0f);
    const std::vector<float> out = rig.run(64);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float s) { return s != 0.0f; }));

    // Any announced status, here on level pin 5, makes the module read Active = Off: the output is
    // re-announced OneOff and every sample after that is +0.
    rig.host().sendPinStatus(PinLevel1 + 3, PinStatus::Running);
    EXPECT_EQ(rig.host().announcedStatus(PinOutput), OneOff);
    for (float s : rig.run(64)) {
        ASSERT_EQ(bitsOf(s), 0u);
    }
}

// Reopening with size 7 and 3 overtones written silently rebuilds in the same buffer. The shift
// becomes 32 - 7 = 25, the phases return to 0, and the law stays at its default of 1.
TEST(OscillatorOpen, RepeatedOpenRebuildsInTheSameBuffer) {
    OscillatorRig rig(Build::StateReport);
    rig.open();
    const float* buffer = rig.state().table;
    ASSERT_NE(buffer, nullptr);
    spinPhases(rig);
    rig.field(PinTableSize) = 7;
    rig.field(PinHarmonics) = 3;
    rig.open();
    EXPECT_EQ(rig.state().table, buffer);
    EXPECT_EQ(rig.state().tableShift, 25);
    EXPECT_TRUE(allPhasesZero(rig));
    expectTable(std::vector<float>(buffer, buffer + 128), referenceTable(7, 3, 1));
}

TEST(OscillatorOpen, WithoutAnOutputPinNoStatusIsSent) {
    // With a pin count of 0 or 1 the host reports no pin at index 1, PinOutput. No SendPinStatus
    // is ever sent, and the Active announcement does not stop the sound.
    for (int32_t count : {0, 1}) {
        SCOPED_TRACE(count);
        OscillatorRig rig;
        rig.host().setPinCount(count);
        rig.open();
        rig.host().sendPinStatus(PinPitch, PinStatus::OneOff);
        rig.set(PinActive, 1);
        EXPECT_TRUE(rig.host().requestsOf(HostOpcode::SendPinStatus).empty());
        rig.fill(PinLevel1, 1.0f);
        rig.fill(PinPitch, 0.5f);
        const std::vector<float> out = rig.run(32);
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float s) { return s != 0.0f; }));
    }
}

TEST(OscillatorPinStatus, OnlyOneOffOnTheTablePinsRebuildsAndOnSpacingResets) {
    struct Case {
        int32_t pin;
        PinStatus status;
        bool rebuilds;
        bool resets;
    };
    // Only OneOff on Table Size, HrmAmps or Harmonics rebuilds, and only OneOff on Spacing resets
    // phases. Running and Idle on those pins, and OneOff on any other pin, do neither.
    const Case cases[] = {
        {PinTableSize, PinStatus::OneOff, true, false},
        {PinHrmAmps, PinStatus::OneOff, true, false},
        {PinHarmonics, PinStatus::OneOff, true, false},
        {PinSpacing, PinStatus::OneOff, false, true},
        {PinTableSize, PinStatus::Running, false, false},
        {PinHarmonics, PinStatus::Idle, false, false},
        {PinSpacing, PinStatus::Running, false, false},
        {PinFreqMode, PinStatus::OneOff, false, false},
        {PinActive, PinStatus::OneOff, false, false},
        {PinPitch, PinStatus::OneOff, false, false},
        {PinLevel1 + 7, PinStatus::Running, false, false},
        {PinRatio1 + 15, PinStatus::OneOff, false, false},
        {PinOutput, PinStatus::OneOff, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "pin " << c.pin << ", status " << static_cast<int>(c.status));
        OscillatorRig rig(Build::StateReport);
        rig.open();
        spinPhases(rig);
        const std::vector<uint32_t> phases = phasesOf(rig);
        // Size 5 written silently is picked up only by a rebuild, so the shift reads 27 after a
        // rebuild and keeps the default 20 otherwise.
        rig.field(PinTableSize) = 5;  // written without notice: only a rebuild picks it up
        rig.host().setSampleClock(99);
        rig.host().clearRequests();

        // Every case, rebuilding or not, must re-announce Output as Running exactly once. It
        // carries the clock 99 set just before and sends no ProcessFunctionChanged.
        rig.host().sendPinStatus(c.pin, c.status);

        EXPECT_EQ(rig.state().tableShift, c.rebuilds ? 27 : 20);
        if (c.resets) {
            EXPECT_TRUE(allPhasesZero(rig));
        } else {
            EXPECT_EQ(phasesOf(rig), phases);
        }
        const auto sent = rig.host().requestsOf(HostOpcode::SendPinStatus);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].index, PinOutput);
        EXPECT_EQ(sent[0].value, Running);
        EXPECT_EQ(sent[0].ptr, 99);
        EXPECT_TRUE(rig.host().requestsOf(HostOpcode::ProcessFunctionChanged).empty());
    }
}

// Announcing Harmonics rebuilds with the amplitudes computed at open under law 1. The law 0
// written silently before it is ignored until HrmAmps itself is announced.
TEST(OscillatorPinStatus, HrmAmpsRecomputesAmplitudesHarmonicsReusesThem) {
    OscillatorRig rig(Build::StateReport);
    rig.field(PinTableSize) = 14;
    rig.open();                 // amplitudes under 1/H
    rig.field(PinHrmAmps) = 0;  // Equal, not announced
    rig.set(PinHarmonics, 7);
    expectTable(readTable(rig, 14), referenceTable(14, 7, 1));
    rig.set(PinHrmAmps, 0);
    expectTable(readTable(rig, 14), referenceTable(14, 7, 0));

    // With no overtones a new law still rebuilds the pure sine, unchanged.
    rig.field(PinHarmonics) = 0;
    rig.set(PinHrmAmps, 3);
    expectTable(readTable(rig, 14), referenceTable(14, 0, 3));
    const std::vector<float> cubic = referenceAmps(3);
    // Even with no overtones, announcing law 3 stores its seven amplitudes in harmonicAmp,
    // matching referenceAmps(3) entry by entry.
    EXPECT_TRUE(std::equal(cubic.begin(), cubic.end(), rig.state().harmonicAmp));
}

// ---------------------------------------------------------------------------------------------
// Silent mode

class OscillatorSilence : public testing::Test {
  protected:
    // The block size is set before open. Sound is set up first, and then Off is announced, so each
    // test starts at the moment silence begins.
    void SetUp() override {
        rig.host().setBlockSize(1024);
        rig.open();
        rig.fill(PinPitch, 0.5f);
        rig.fill(PinLevel1, 1.0f);
        rig.set(PinActive, 1);
    }
    // A call of `frames` samples at `offset`: whether it asked to sleep and wrote zeros there
    // only.
    bool silentCall(int32_t frames, int32_t offset = 0) {
        // Filling with 7 beforehand shows exactly which samples the call wrote. wake clears any
        // earlier sleep request, so the return value belongs to this call alone.
        rig.fill(PinOutput, 7.0f);
        rig.host().wake();
        rig.host().process(offset, frames);
        const float* out = rig.buffer(PinOutput);
        for (int32_t i = 0; i < OscillatorRig::Frames; ++i) {
            const bool inside = i >= offset && i < offset + frames;
            EXPECT_EQ(out[i], inside ? 0.0f : 7.0f) << "sample " << i;
            // Stops at the first wrong sample so that a failure reports one sample, not up to
            // 16384.
            if (out[i] != (inside ? 0.0f : 7.0f)) {
                break;
            }
        }
        return rig.host().sleepRequested();
    }
    // Constructed before SetUp runs, with the state-report build so silenceLeft can be read.
    OscillatorRig rig{Build::StateReport};
};

// Two ProcessFunctionChanged requests: one from open and one from switching off. With a block size
// of 1024, three calls of 256 (768 frames) do not yet ask to sleep; the fourth reaches 1024 and
// does. Offsets 10 and 5000 count the same as 0.
TEST_F(OscillatorSilence, SwitchAnnouncesOneOffAndAsksToSleepAfterOneBlock) {
    EXPECT_EQ(rig.host().announcedStatus(PinOutput), OneOff);
    EXPECT_EQ(rig.host().requestsOf(HostOpcode::ProcessFunctionChanged).size(), 2u);
    EXPECT_FALSE(silentCall(256, 10));
    EXPECT_FALSE(silentCall(256));
    EXPECT_FALSE(silentCall(256, 5000));
    EXPECT_TRUE(silentCall(256));
    EXPECT_TRUE(silentCall(256));
    EXPECT_TRUE(silentCall(1));
    const auto sleeps = rig.host().requestsOf(HostOpcode::RequestSleep);
    // Sleep is asked for on each of the last three calls, and its index, value and ptr are all 0.
    ASSERT_EQ(sleeps.size(), 3u);
    EXPECT_EQ(sleeps[0].index, 0);
    EXPECT_EQ(sleeps[0].value, 0);
    EXPECT_EQ(sleeps[0].ptr, 0);
}

TEST_F(OscillatorSilence, AnyPinChangeReannouncesAndRestartsTheCountdown) {
    // 2000 frames exceed the 1024 owed, so this first call already asks to sleep.
    EXPECT_TRUE(silentCall(2000));
    rig.host().setBlockSize(512);
    rig.host().clearRequests();
    // Any announced status restarts the countdown at the current block size, now 512, and
    // re-announces OneOff without another ProcessFunctionChanged. Then 500 frames do not ask to
    // sleep, and 500 + 12 = 512 does.
    rig.host().sendPinStatus(PinLevel1 + 5, PinStatus::Running);
    EXPECT_EQ(rig.host().announcedStatus(PinOutput), OneOff);
    EXPECT_TRUE(rig.host().requestsOf(HostOpcode::ProcessFunctionChanged).empty());
    EXPECT_FALSE(silentCall(500));
    EXPECT_TRUE(silentCall(12));
}

TEST_F(OscillatorSilence, ZeroFramesAsksToSleepOnlyOnceTheSilenceIsOwed) {
    // Zero and negative frame counts count nothing down and ask nothing. With -5, no sample lies
    // inside the range, so all must stay 7.
    EXPECT_FALSE(silentCall(0));
    EXPECT_FALSE(silentCall(-5));
    EXPECT_TRUE(silentCall(2000));
    // Once the full 1024 has been played out, even a zero-frame call asks to sleep.
    EXPECT_TRUE(silentCall(0));
}

TEST_F(OscillatorSilence, CountdownNeverWrapsBelowZero) {
    // 16384 frames against 1024 owed would leave -15360 without clamping; silenceLeft must stay at
    // 0 across repeated calls.
    EXPECT_TRUE(silentCall(OscillatorRig::Frames));
    EXPECT_EQ(rig.state().silenceLeft, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(silentCall(OscillatorRig::Frames));
    }
    EXPECT_EQ(rig.state().silenceLeft, 0);

    // A block size at the bottom of the range must not underflow either (the sanitizer build
    // traps signed overflow).
    rig.host().setBlockSize(std::numeric_limits<int32_t>::min() + 100);
    rig.host().sendPinStatus(PinPitch, PinStatus::OneOff);
    EXPECT_TRUE(silentCall(OscillatorRig::Frames));
    EXPECT_TRUE(silentCall(OscillatorRig::Frames));
    EXPECT_LE(rig.state().silenceLeft, 0);
}

// Two instances with the same patch; the paused one spends 5000 frames switched off. Bit-identical
// output afterwards shows its phases did not advance while silent.
TEST(OscillatorSilenceResume, PhasesStandStillWhileSilent) {
    OscillatorRig steady;
    OscillatorRig paused;
    for (OscillatorRig* rig : {&steady, &paused}) {
        rig->open();
        rig->fill(PinPitch, 0.45f);
        for (int k = 0; k < Partials; ++k) {
            rig->fill(PinLevel1 + k, 1.0f / (k + 1));
        }
    }
    const std::vector<float> before = paused.run(300);
    EXPECT_EQ(before, steady.run(300));
    paused.set(PinActive, 1);
    paused.run(5000);
    paused.set(PinActive, 0);
    // Switching back on announces Running again.
    EXPECT_EQ(paused.host().announcedStatus(PinOutput), Running);
    const std::vector<float> after = paused.run(700);
    const std::vector<float> expected = steady.run(700);
    for (size_t i = 0; i < after.size(); ++i) {
        ASSERT_EQ(bitsOf(after[i]), bitsOf(expected[i])) << "sample " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Processing: pitch laws, spacings, silencing, increments

constexpr uint32_t Y440 = 42852280;       // 440 Hz at 44100 Hz, rounded to float
constexpr float Y10At440 = 428522816.0f;  // 10 * Y440 rounded to float (a tie, to even)

struct IncrementCase {
    const char* what;
    int16_t freqMode;  // 0 octave, 1 kHz
    float pitch;
    int16_t spacing;  // 0 Equidistant, 1 Custom
    float scale;
    float sampleRate;
    std::vector<float> ratios;         // empty: the pins' defaults k/10
    std::vector<uint32_t> increments;  // per partial; 0 for a silenced one
};

// Each ratio k/10 is rounded to float once, exactly as the pins will hold it, so the expected
// increments start from the same value.
std::vector<float> defaultRatios() {
    std::vector<float> ratios;
    for (int k = 1; k <= Partials; ++k) {
        ratios.push_back(f32(k / 10.0));
    }
    return ratios;
}

// Custom spacing's increments: trunc(Y10 * z) up to the limit, where z spreads the ratio by s.
std::vector<uint32_t> customIncrements(float y10, float spread, float limit,
                                       const std::vector<float>& ratios) {
    // tenth is the float 0.1f widened to double, so the offset uses that float's exact value, not
    // 0.1.
    const double tenth = 0.1f;
    std::vector<uint32_t> increments;
    for (float ratio : ratios) {
        // Limit is half the sample rate over ten times the fundamental. At 440 Hz and 44100 Hz
        // that is 2205 / 440 ≈ 5.01, so z above it gives 0 and the partial is silenced.
        const float z = f32((ratio - tenth) * spread + tenth);
        increments.push_back(z > limit ? 0u : referenceIncrement(double{y10} * z));
    }
    return increments;
}

// The first count partials get base + k * step in wrapping uint32 arithmetic, and the rest get 0.
// With base and step both Y440, partial 16 gets 16 * 42852280 = 685636480.
std::vector<uint32_t> harmonicIncrements(uint32_t base, uint32_t step, int count) {
    std::vector<uint32_t> increments(Partials, 0u);
    for (int k = 0; k < count; ++k) {
        increments[k] = base + static_cast<uint32_t>(k) * step;
    }
    return increments;
}

std::vector<uint32_t> repeated(uint32_t value, int count = Partials) {
    std::vector<uint32_t> increments(Partials, 0u);
    // The first count entries get value and the rest 0; the default count fills all 16.
    std::fill(increments.begin(), increments.begin() + count, value);
    return increments;
}

// The fundamental increment under the octave law, every rounding as stated.
float octaveIncrement(float pitch, double sampleRate) {
    // 1024^pitch = 2^(10 * pitch), so pitch 0.5 gives 13.75 * 32 = 440 Hz and pitch 1.0 gives
    // 14080 Hz. Each result is rounded to float in turn.
    const float frequency = f32(13.75 * f32(std::pow(1024.0, double{pitch})));
    return f32(frequency * 4294967296.0 / sampleRate);
}

// A "Pitch" sample that the kHz law turns into exactly 2756.25 Hz, a sixteenth of 44100 Hz.
constexpr float PitchOfSixteenthRate = 0.275625f;

std::vector<IncrementCase> incrementCases() {
    const std::vector<float> ratios = defaultRatios();
    const uint32_t y14080 = 1371272960;  // 13.75 * 1024 Hz
    // The kHz law turns 0.25 into 2500 Hz. Under equidistant spacing eight partials remain, since
    // 8 * 2500 = 20000 fits under 22050 and 9 * 2500 = 22500 does not.
    const float y2500 = f32(2500.0 * 4294967296.0 / 44100.0);
    // 2756.25 Hz over 44100 Hz is 1/16, so the increment is 2^32 / 16 = 2^28. Eight partials reach
    // exactly 2^31, half the rate, and that partial still sounds.
    const float y2756 = 268435456.0f;  // exactly 2^28
    std::vector<float> reversed = ratios;
    // Negative ratios give negative z, below the limit, so they keep an increment and run
    // backwards.
    reversed[0] = -0.1f;
    reversed[1] = -1.5f;
    std::vector<float> odd = ratios;
    // NaN, +inf, -inf and a large ratio of 25.6, at a fundamental of 27.5 Hz, whose custom limit
    // is 2205 / 27.5 ≈ 80.2.
    odd[3] = NaN;
    odd[4] = Inf;
    odd[5] = -Inf;
    odd[6] = 25.6f;
    return {
        {"octave 0.5 equidistant", 0, 0.5f, 0, 0.1f, 44100, {}, harmonicIncrements(Y440, Y440, 16)},
        {"octave 0.5 custom",
         0,
         0.5f,
         1,
         0.1f,
         44100,
         {},
         customIncrements(Y10At440, 1.0f, f32(2205.0 / 440.0), ratios)},
        {"kHz 0.044 is 440 Hz", 1, 0.044f, 0, 0.1f, 44100, {}, harmonicIncrements(Y440, Y440, 16)},
        {"octave 1.0 equidistant", 0, 1.0f, 0, 0.1f, 44100, {}, repeated(y14080, 1)},
        {"octave 1.0 custom",
         0,
         1.0f,
         1,
         0.1f,
         44100,
         {},
         customIncrements(f32(y14080 * 10.0), 1.0f, f32(2205.0 / 14080.0), ratios)},
        {"kHz 0.25 equidistant",
         1,
         0.25f,
         0,
         0.1f,
         44100,
         {},
         harmonicIncrements(static_cast<uint32_t>(y2500), static_cast<uint32_t>(y2500), 8)},
        {"kHz 0.25 custom",
         1,
         0.25f,
         1,
         0.1f,
         44100,
         {},
         customIncrements(f32(y2500 * 10.0), 1.0f, f32(2205.0 / 2500.0), ratios)},
        {"half rate equidistant",
         1,
         PitchOfSixteenthRate,
         0,
         0.1f,
         44100,
         {},
         harmonicIncrements(1u << 28, 1u << 28, 8)},
        {"half rate custom",
         1,
         PitchOfSixteenthRate,
         1,
         0.1f,
         44100,
         {},
         customIncrements(f32(y2756 * 10.0), 1.0f, 0.8f, ratios)},
        {"odd harmonics at scale 0.2",
         0,
         0.5f,
         0,
         0.2f,
         44100,
         {},
         harmonicIncrements(Y440, 2 * Y440, 16)},
        {"custom at 96 kHz",
         0,
         0.5f,
         1,
         0.1f,
         96000,
         {},
         customIncrements(f32(octaveIncrement(0.5f, 96000) * 10.0), 1.0f, f32(4800.0 / 440.0),
                          ratios)},
        {"custom ratios below zero run backwards", 0, 0.5f, 1, 0.1f, 44100, reversed,
         customIncrements(Y10At440, 1.0f, f32(2205.0 / 440.0), reversed)},
        {"custom ratios not finite or large", 0, 0.1f, 1, 0.1f, 44100, odd,
         customIncrements(f32(octaveIncrement(0.1f, 44100) * 10.0), 1.0f, f32(2205.0 / 27.5), odd)},
        // Scale at or below 0: one partial at the fundamental, above half the rate too, with an
        // increment that wraps past 2^32.
        {"scale 0, about 56320 Hz",
         0,
         1.2f,
         0,
         0.0f,
         44100,
         {},
         repeated(referenceIncrement(octaveIncrement(1.2f, 44100)), 1)},
        {"scale below 0", 0, 0.5f, 0, -0.3f, 44100, {}, repeated(Y440, 1)},
        {"scale NaN", 0, 0.5f, 0, NaN, 44100, {}, repeated(Y440, 1)},
        {"scale -inf", 0, 0.5f, 0, -Inf, 44100, {}, repeated(Y440, 1)},
        {"scale +inf", 0, 0.5f, 0, Inf, 44100, {}, repeated(0)},
        {"scale 0 custom: all on the fundamental", 0, 0.5f, 1, 0.0f, 44100, {}, repeated(42852282)},
        {"scale NaN custom", 0, 0.5f, 1, NaN, 44100, {}, repeated(42852282)},
        {"fundamental increment of 2^50",
         0,
         3.0f,
         0,
         0.0f,
         44100,
         {},
         repeated(referenceIncrement(octaveIncrement(3.0f, 44100)), 1)},
        {"fundamental increment beyond 2^63", 0, 5.0f, 0, 0.0f, 44100, {}, repeated(0)},
        {"kHz pitch 0", 1, 0.0f, 0, 0.1f, 44100, {}, repeated(0)},
        {"kHz pitch below 0", 1, -0.5f, 0, 0.1f, 44100, {}, repeated(0)},
        {"kHz pitch NaN", 1, NaN, 0, 0.1f, 44100, {}, repeated(0)},
        {"kHz pitch +inf", 1, Inf, 0, 0.1f, 44100, {}, repeated(0)},
        {"kHz pitch NaN custom", 1, NaN, 1, 0.1f, 44100, {}, repeated(0)},
        {"octave pitch +inf", 0, Inf, 0, 0.1f, 44100, {}, repeated(0)},
        {"octave pitch -inf", 0, -Inf, 0, 0.1f, 44100, {}, repeated(0)},
        {"octave pitch NaN", 0, NaN, 1, 0.1f, 44100, {}, repeated(0)},
        {"octave pitch 100", 0, 100.0f, 0, 0.0f, 44100, {}, repeated(0)},
        {"sample rate 0", 0, 0.5f, 0, 0.1f, 0.0f, {}, repeated(0)},
        {"sample rate 0 custom", 0, 0.5f, 1, 0.1f, 0.0f, {}, repeated(0)},
        {"sample rate below 0", 0, 0.5f, 0, 0.1f, -44100.0f, {}, repeated(0)},
        {"sample rate below 0 custom", 0, 0.5f, 1, 0.1f, -44100.0f, {}, repeated(0)},
        {"sample rate NaN", 0, 0.5f, 0, 0.1f, NaN, {}, repeated(0)},
        {"sample rate NaN custom", 0, 0.5f, 1, 0.1f, NaN, {}, repeated(0)},
        {"sample rate +inf", 0, 0.5f, 1, 0.1f, Inf, {}, repeated(0)},
    };
}

// Mode and spacing are written silently, so neither a rebuild nor a phase reset happens. Pitch,
// scale and all 16 ratios are filled across every frame, so any offset reads the same values.
void applyCase(OscillatorRig& rig, const IncrementCase& c) {
    rig.field(PinFreqMode) = c.freqMode;
    rig.field(PinSpacing) = c.spacing;
    rig.fill(PinPitch, c.pitch);
    rig.fill(PinScale, c.scale);
    rig.host().setSampleRate(c.sampleRate);
    const std::vector<float> ratios = c.ratios.empty() ? defaultRatios() : c.ratios;
    for (int k = 0; k < Partials; ++k) {
        rig.fill(PinRatio1 + k, ratios[k]);
    }
}

TEST(OscillatorProcessing, HeadlineIncrementsAt440Hz) {
    // The custom spacing's float rounding puts partials 1 and 2 just above k * Y.
    const std::vector<uint32_t> custom =
        customIncrements(Y10At440, 1.0f, f32(2205.0 / 440.0), defaultRatios());
    // Float rounding puts the custom spacing's first two partials 2 and 4 above Y440 and 2 * Y440.
    // The same 42852282 appears as the scale-0 custom cases' shared increment.
    EXPECT_EQ(custom[0], Y440 + 2);
    EXPECT_EQ(custom[1], 2 * Y440 + 4);
    EXPECT_EQ(f32(440.0 * 4294967296.0 / 44100.0), static_cast<float>(Y440));
    // 0.275625f times 10000 rounds to exactly 2756.25 Hz, confirming the half-rate cases' pitch
    // under the kHz law.
    EXPECT_EQ(f32(double{PitchOfSixteenthRate} * 10000.0), 2756.25f);
}

// Each partial alone at level 1.0: the output is the table entry at its phase, sample by
// sample, so the whole phase sequence is checked; the phase it ends on must match as well.
TEST(OscillatorProcessing, EachPartialFollowsItsIncrement) {
    // 8192 frames at the 14-bit table's shift of 18. Each partial in turn is soloed at level 1
    // from phase 0, so the output traces its whole phase sequence.
    constexpr int Frames = 8192;
    const std::vector<float> table = referenceTable(14, 0, 1);
    OscillatorRig rig(Build::StateReport);
    rig.field(PinTableSize) = 14;
    rig.open();
    for (const IncrementCase& c : incrementCases()) {
        SCOPED_TRACE(c.what);
        applyCase(rig, c);
        ASSERT_EQ(c.increments.size(), static_cast<size_t>(Partials));
        for (int k = 0; k < Partials; ++k) {
            SCOPED_TRACE(testing::Message() << "partial " << k + 1);
            rig.soloPartial(k);
            rig.resetPhases();
            const std::vector<float> out = rig.run(Frames);
            const std::vector<float> expected = soloOutput(table, 18, c.increments[k], 0, Frames);
            const auto mismatch =
                std::mismatch(out.begin(), out.end(), expected.begin(),
                              [](float a, float b) { return bitsOf(a) == bitsOf(b); });
            EXPECT_EQ(mismatch.first, out.end())
                << "first difference at sample " << (mismatch.first - out.begin());
            // The final phase is 8192 * increment, wrapping modulo 2^32 like the oscillator's own
            // phase.
            EXPECT_EQ(rig.state().phase[k], static_cast<uint32_t>(Frames) * c.increments[k]);
        }
    }
}

TEST(OscillatorProcessing, FrequencyFollowsBothLaws) {
    struct Case {
        int16_t freqMode;
        float pitch;
        float frequency;
    };
    // Under the octave law negative pitch halves the frequency per tenth of a volt: -0.1 gives
    // 6.875 Hz. The kHz law gives 10000 * pitch, and 0 for pitch 0, negative pitch or NaN.
    const Case cases[] = {{0, 0.0f, 13.75f},   {0, 0.5f, 440.0f},   {0, 0.1f, 27.5f},
                          {0, -0.1f, 6.875f},  {0, 1.0f, 14080.0f}, {1, 0.1f, 1000.0f},
                          {1, 0.044f, 440.0f}, {1, 0.0f, 0.0f},     {1, -0.2f, 0.0f},
                          {1, NaN, 0.0f},      {1, 0.25f, 2500.0f}};
    OscillatorRig rig(Build::StateReport);
    rig.open();
    for (const Case& c : cases) {
        rig.field(PinFreqMode) = c.freqMode;
        rig.fill(PinPitch, c.pitch);
        rig.run(1);
        EXPECT_EQ(rig.state().frequency, c.frequency) << c.freqMode << " " << c.pitch;
    }
    rig.fill(PinPitch, 0.3f);
    rig.field(PinFreqMode) = 0;
    rig.run(1);
    // 0.3 V checks the octave law's rounding: the power and the product are each rounded to float,
    // as in octaveIncrement.
    EXPECT_EQ(rig.state().frequency, f32(13.75 * f32(std::pow(1024.0, double{0.3f}))));
}

// The sum over all sixteen partials, with levels changing at every sample, formed partial 1 to
// 16 in double and rounded once, across block sizes that cut the block at odd places.
TEST(OscillatorProcessing, OutputIsTheOrderedDoubleSumOfAllPartials) {
    // Levels change every sample. The int32 seed times 2^-28 spans -8 to just under 8.
    const std::vector<float> table = referenceTable(14, 7, 0);
    OscillatorRig rig;
    rig.field(PinTableSize) = 14;
    rig.field(PinHarmonics) = 7;
    rig.field(PinHrmAmps) = 0;
    rig.open();
    rig.fill(PinPitch, 0.5f);
    uint32_t seed = 12345;
    for (int k = 0; k < Partials; ++k) {
        float* level = rig.buffer(PinLevel1 + k);
        for (int i = 0; i < OscillatorRig::Frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            level[i] = static_cast<float>(static_cast<int32_t>(seed)) * 0x1p-28f;
        }
    }
    // The blocks total 6122 frames, within the 16384-frame buffers, so each run continues at the
    // offset where the last one ended.
    const std::vector<int32_t> blocks = {1, 63, 64, 65, 1000, 3, 128, 2, 4096, 700};
    std::vector<uint32_t> phase(Partials, 0u);
    int32_t offset = 0;
    for (int32_t frames : blocks) {
        SCOPED_TRACE(frames);
        const std::vector<float> out = rig.run(frames, offset);
        for (int32_t i = 0; i < frames; ++i) {
            double sum = 0.0;
            for (int k = 0; k < Partials; ++k) {
                const double product =
                    double{table[phase[k] >> 18]} * rig.buffer(PinLevel1 + k)[offset + i];
                // The first product is taken as is rather than added to 0.0, because 0.0 + -0.0
                // gives +0.0 and would lose a negative zero's sign.
                sum = k == 0 ? product : sum + product;
                // Partial k advances by (k + 1) * Y440, the equidistant spacing at 440 Hz that the
                // default pins produce at 0.5 V.
                phase[k] += static_cast<uint32_t>(k + 1) * Y440;
            }
            ASSERT_EQ(bitsOf(out[i]), bitsOf(f32(sum))) << "sample " << offset + i;
        }
        offset += frames;
    }
}

// The same rule for every increment case, three table sizes, and blocks of every length from 1
// to 40 and around multiples of 16 and 64, at running offsets, whichever way the processor
// lets the oscillator organise its loop. The levels span 2^-40 to 2^40, with zeros, a denormal
// and infinities among them. At every other sample about half the partials carry levels of
// +-2^20 or +-1.5 * 2^20 and the others tiny ones: where the partials share their phase (all
// on the fundamental) the large products cancel exactly at random points of the running sum,
// so a tiny product survives or is rounded away according to where it is added.
TEST(OscillatorProcessing, OrderedSumHoldsForEveryIncrementAndBlockLength) {
    // Blocks 1 to 40 add up to 820 frames, and the ten larger ones to 1744; 2564 in all fit the
    // buffers.
    std::vector<int32_t> blocks;
    for (int32_t frames = 1; frames <= 40; ++frames) {
        blocks.push_back(frames);
    }
    for (int32_t frames : {47, 48, 49, 63, 64, 65, 127, 128, 129, 1024}) {
        blocks.push_back(frames);
    }
    OscillatorRig rig(Build::StateReport);
    rig.field(PinHarmonics) = 7;
    rig.field(PinHrmAmps) = 0;
    rig.open();
    uint32_t seed = 2024;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    // A float of random mantissa and sign between 2^(low) and 2^(low + span).
    auto randomLevel = [&next](int low, int span) {
        // The top 24 bits of a draw, scaled by 2^-24, give a mantissa in [0, 1). ldexp then picks
        // an exponent from low to low + span, and bit 8 of a third draw sets the sign.
        const float mantissa = static_cast<float>(next() >> 8) * 0x1p-24f;
        const float value = std::ldexp(mantissa, low + static_cast<int>(next() % (span + 1)));
        return (next() & 0x100u) != 0 ? -value : value;
    };
    for (int i = 0; i < OscillatorRig::Frames; ++i) {
        for (int k = 0; k < Partials; ++k) {
            const uint32_t pick = next() >> 16;
            float level;
            // Odd samples get levels anywhere in 2^-40..2^40. Even samples get, by coin toss,
            // either tiny levels up to 2^-32 or a large ±2^20 or ±1.5 * 2^20.
            if (i % 2 != 0) {
                level = randomLevel(-40, 80);
            } else if ((pick & 1u) == 0) {
                level = randomLevel(-40, 8);
            } else {
                level = ((pick & 2u) != 0 ? -0x1p20f : 0x1p20f) * ((pick & 4u) != 0 ? 1.5f : 1.0f);
            }
            rig.buffer(PinLevel1 + k)[i] = level;
        }
    }
    // Each partial gets +0 and -0 at its own staggered samples, so signed zeros fall at different
    // places in the sum.
    for (int k = 0; k < Partials; ++k) {
        rig.buffer(PinLevel1 + k)[101 + 2 * k] = 0.0f;
        rig.buffer(PinLevel1 + k)[301 + 2 * k] = -0.0f;
    }
    // 2^-140 is below the smallest normal float, 2^-126, so it is stored denormal. Opposite
    // infinities at sample 555 sum to NaN, while the lone infinity at 777 gives infinity.
    rig.buffer(PinLevel1 + 3)[333] = 0x1p-140f;
    rig.buffer(PinLevel1 + 5)[555] = Inf;
    rig.buffer(PinLevel1 + 9)[555] = -Inf;
    rig.buffer(PinLevel1 + 2)[777] = Inf;

    const int tableBits[] = {5, 11, 14};
    std::vector<std::vector<float>> tables;
    for (int bits : tableBits) {
        tables.push_back(referenceTable(bits, 7, 0));
    }
    const std::vector<IncrementCase> cases = incrementCases();
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases[c].what);
        // The table sizes rotate through 5, 11 and 14 bits across cases. The set rebuilds at the
        // new size with 7 overtones under law 0, which were written before open.
        const int bits = tableBits[c % 3];
        const std::vector<float>& table = tables[c % 3];
        applyCase(rig, cases[c]);
        rig.set(PinTableSize, static_cast<int16_t>(bits));
        rig.resetPhases();
        std::vector<uint32_t> phase(Partials, 0u);
        int32_t offset = 0;
        for (int32_t frames : blocks) {
            SCOPED_TRACE(testing::Message() << "block of " << frames << " at " << offset);
            const std::vector<float> out = rig.run(frames, offset);
            for (int32_t i = 0; i < frames; ++i) {
                double sum = 0.0;
                for (int k = 0; k < Partials; ++k) {
                    // The index shift of 32 - bits matches tableShift for the current size.
                    const double product = double{table[phase[k] >> (32 - bits)]} *
                                           rig.buffer(PinLevel1 + k)[offset + i];
                    sum = k == 0 ? product : sum + product;
                    phase[k] += cases[c].increments[k];
                }
                ASSERT_EQ(bitsOf(out[i]), bitsOf(f32(sum))) << "sample " << offset + i;
            }
            offset += frames;
        }
        // After the last block, the oscillator's phases must equal the modelled ones, so the loop
        // organisation cannot skip or repeat an advance.
        EXPECT_EQ(phasesOf(rig), phase);
    }
}

TEST(OscillatorProcessing, ControlsAreReadAtTheFirstSampleOfTheCallOnly) {
    OscillatorRig rig(Build::StateReport);
    rig.open();
    rig.soloPartial(0);
    rig.fill(PinOutput, 9.0f);
    float* pitch = rig.buffer(PinPitch);
    std::fill(pitch, pitch + OscillatorRig::Frames, 0.9f);
    // Only sample 200 differs, 0.5 V against 0.9 V elsewhere. A 440 Hz result and a matching
    // output show the call read pitch and scale at its first sample alone.
    pitch[200] = 0.5f;
    rig.fill(PinScale, 0.9f);
    rig.buffer(PinScale)[200] = 0.1f;
    const std::vector<float> out = rig.run(100, 200);
    EXPECT_EQ(rig.state().frequency, 440.0f);
    EXPECT_EQ(out, soloOutput(referenceTable(12, 0, 1), 20, Y440, 0, 100));
    // Samples 199 and 300, just outside the call's 200..299, keep their 9.
    EXPECT_EQ(rig.buffer(PinOutput)[199], 9.0f);
    EXPECT_EQ(rig.buffer(PinOutput)[300], 9.0f);
}

TEST(OscillatorProcessing, ZeroFramesStillPlansTheBlock) {
    OscillatorRig rig(Build::StateReport);
    rig.open();
    rig.fill(PinPitch, 0.5f);
    spinPhases(rig);
    rig.fill(PinOutput, 9.0f);
    rig.field(PinFreqMode) = 1;
    // 2500 Hz leaves partials 1 to 8 sounding, since 9 * 2500 = 22500 exceeds 22050.
    rig.fill(PinPitch, 0.25f);  // 2500 Hz: partials 9 to 16 lie above half the rate
    const std::vector<uint32_t> phases = phasesOf(rig);
    rig.run(0, 10);
    EXPECT_EQ(rig.state().frequency, 2500.0f);
    for (int k = 0; k < Partials; ++k) {
        // With no frames the frequency is still computed, and partials 9 to 16 have their phases
        // set to 0. The others keep their phases and no output sample is written.
        EXPECT_EQ(rig.state().phase[k], k < 8 ? phases[k] : 0u) << k;
    }
    EXPECT_TRUE(std::all_of(rig.buffer(PinOutput), rig.buffer(PinOutput) + OscillatorRig::Frames,
                            [](float s) { return s == 9.0f; }));
    // A negative frame count also writes nothing at the offset.
    rig.run(-3, 10);
    EXPECT_EQ(rig.buffer(PinOutput)[10], 9.0f);
}

TEST(OscillatorProcessing, PartialsWithoutFrequencyHoldTheirPhase) {
    OscillatorRig rig(Build::StateReport);
    rig.field(PinSpacing) = 1;
    rig.open();
    spinPhases(rig);
    for (int k = 0; k < Partials; ++k) {
        rig.fill(PinLevel1 + k, 0.25f);
    }
    const std::vector<uint32_t> phases = phasesOf(rig);
    rig.field(PinFreqMode) = 1;
    // The kHz law gives 0 Hz for 0, -1 and NaN. Every phase must hold, so the output is one
    // constant value, non-zero because the phases were spun away from entry 0 first.
    for (float pitch : {0.0f, -1.0f, NaN}) {
        rig.fill(PinPitch, pitch);
        const std::vector<float> out = rig.run(50);
        EXPECT_EQ(phasesOf(rig), phases);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](float s) { return s == out[0]; }));
        EXPECT_NE(out[0], 0.0f);
    }
}

TEST(OscillatorProcessing, SilencedPartialsAddNothingForAnyFiniteLevel) {
    OscillatorRig rig;
    rig.field(PinFreqMode) = 1;
    rig.open();
    rig.fill(PinPitch, 0.0f);  // 0 Hz: with equidistant spacing no partial sounds
    for (int k = 0; k < Partials; ++k) {
        // 1e30 and -3 on silenced partials must still give exactly 0, so a silenced partial
        // contributes no product at all.
        rig.fill(PinLevel1 + k, k % 2 == 0 ? 1e30f : -3.0f);
    }
    for (float s : rig.run(256)) {
        ASSERT_EQ(s, 0.0f);
    }
}

// One fixed patch through every stage, against the bits this code produced when it was
// written: every build (32- and 64-bit, optimised or not, sanitised) must give the same.
TEST(OscillatorProcessing, OutputBitsAreTheSameInEveryBuild) {
    OscillatorRig rig;
    rig.field(PinTableSize) = 14;
    rig.field(PinHarmonics) = 7;
    rig.field(PinSpacing) = 1;
    rig.open();
    uint32_t seed = 99;
    for (int k = 0; k < Partials; ++k) {
        // Ratios of (k + 1) * 0.1013, rounded to float, under custom spacing. Levels are the top
        // 24 bits of each draw scaled into [0, 1).
        rig.fill(PinRatio1 + k, f32((k + 1) * 0.1013));
        float* level = rig.buffer(PinLevel1 + k);
        for (int i = 0; i < OscillatorRig::Frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            level[i] = static_cast<float>(seed >> 8) * 0x1p-24f;
        }
    }
    plugin_test::BitDigest digest;
    // The table, read through the output of a second instance with the same table pins.
    OscillatorRig tableRig;
    tableRig.field(PinTableSize) = 14;
    tableRig.field(PinHarmonics) = 7;
    tableRig.open();
    for (float entry : readTable(tableRig, 14)) {
        digest.add(entry);
    }
    for (float pitch : {0.43f, 0.61f, 0.2f}) {
        rig.fill(PinPitch, pitch);
        // Each pitch runs as 16 blocks of 1000 and one of 384, since 16384 - 16000 = 384. Phases
        // carry over from one pitch to the next without a reset.
        for (int32_t offset = 0; offset < OscillatorRig::Frames; offset += 1000) {
            const int32_t frames = std::min<int32_t>(1000, OscillatorRig::Frames - offset);
            for (float s : rig.run(frames, offset)) {
                digest.add(s);
            }
        }
    }
    // The digest of every table entry and output sample must equal this recorded value in every
    // build.
    EXPECT_EQ(digest.value, 14401551468913538003ull);
}

}  // namespace
}  // namespace oscillator_test
