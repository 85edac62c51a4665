// The LV2 bundles driven as an LV2 host drives them, through lv2_descriptor, against the module
// itself driven through its two exports with the same raw pin values and the same block
// partition: every output sample must have the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "lv2_adapter.h"
#include "lv2_rig.h"

namespace {

using lv2_test::firstDifference;
using lv2_test::playDirect;
using lv2_test::playLv2;
using lv2_test::Scenario;
using lv2_test::Step;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// A burst of noise, then silence in which the reverb's tail dies away.
float burst(int64_t i) {
    if (i >= 3000) {
        return 0.0f;
    }
    const uint32_t x = static_cast<uint32_t>(i) * 2654435761u;
    return static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
}

// A slow sweep in volts, for CV ports.
float sweep(int64_t i) {
    return 2.0f + 3.0f * std::sin(static_cast<float>(i) * 0.0005f);
}

std::vector<Step> runs(std::initializer_list<uint32_t> sizes) {
    std::vector<Step> steps;
    for (const uint32_t frames : sizes) {
        steps.push_back({frames, {}});
    }
    return steps;
}

Scenario chord() {
    Scenario s;
    s.plugin = "module";
    s.initial = {{"pitch", 4.0f}, {"lv1", 4.0f}, {"lv2", 2.0f}, {"lv3", 1.5f}, {"lv7", 1.0f}};
    s.steps = runs({1000, 1, 4096, 3000, 64});
    return s;
}

Scenario hall() {
    Scenario s;
    s.plugin = "combverb";
    s.signals = {{"input", burst}};
    s.steps = runs({2000, 2048, 17, 4096, 4096, 4096, 1000});
    return s;
}

// Every run cut into blocks of 64, controls of every kind changed between runs.
Scenario chordChanging() {
    Scenario s = chord();
    s.offer.nominal = 64;
    s.steps = {{1000, {}},
               {500, {{"pitch", 5.5f}, {"table_size", 13.0f}}},
               {333, {{"spacing", 1.0f}, {"r2", 2.5f}, {"harmonics", 3.0f}}},
               {700, {{"hrmamps", 2.0f}, {"freq_mode", 1.0f}, {"pitch", 0.44f}, {"r10", 3.5f}}},
               {64, {{"scale", 2.0f}, {"spacing", 0.0f}}},
               {640, {{"lv16", 3.0f}, {"r16", 200.0f}, {"active", 0.0f}}}};
    return s;
}

Scenario hallChanging() {
    Scenario s = hall();
    s.offer.nominal = 256;
    s.steps = {{3000, {}}, {5000, {{"size", 7.0f}}}, {4096, {{"damp", 2.0f}}}, {9000, {}}};
    return s;
}

void expectSameBits(const Scenario& scenario) {
    const auto lv2 = playLv2(scenario);
    const auto direct = playDirect(scenario);
    ASSERT_EQ(lv2.size(), direct.size());
    EXPECT_EQ(firstDifference(lv2, direct), -1);
    bool sound = false;
    for (const float sample : lv2) {
        sound = sound || sample != 0.0f;
    }
    EXPECT_TRUE(sound) << "the case makes no sound to compare";
}

// --- Ports -------------------------------------------------------------------------------------

// Symbols are what sessions and presets store: they change only on purpose.
TEST(Lv2Ports, SymbolsArePinned) {
    std::vector<std::string> partiola = {"pitch", "output"};
    for (int k = 1; k <= 16; ++k) {
        partiola.push_back("lv" + std::to_string(k));
    }
    for (int k = 1; k <= 16; ++k) {
        partiola.push_back("r" + std::to_string(k));
    }
    for (const char* symbol :
         {"scale", "spacing", "harmonics", "hrmamps", "table_size", "active", "freq_mode"}) {
        partiola.push_back(symbol);
    }
    const std::map<std::string, std::vector<std::string>> expected = {
        {"module", partiola}, {"combverb", {"input", "size", "damp", "output"}}};
    for (const auto& [plugin, symbols] : expected) {
        for (const bool cv : {false, true}) {
            std::vector<std::string> actual;
            for (const auto& port : lv2::planPorts(lv2_test::pinsOf(plugin), cv)) {
                actual.push_back(port.symbol);
            }
            EXPECT_EQ(actual, symbols) << plugin << (cv ? " CV" : "");
        }
    }
}

TEST(Lv2Ports, SymbolsFromNames) {
    EXPECT_EQ(lv2::portSymbol("Table Size"), "table_size");
    EXPECT_EQ(lv2::portSymbol("HrmAmps"), "hrmamps");
    EXPECT_EQ(lv2::portSymbol("1 Volt / kHz"), "_1_volt_khz");
    EXPECT_EQ(lv2::portSymbol("Lv16"), "lv16");
}

TEST(Lv2Ports, KindsRangesAndChoices) {
    const auto pins = lv2_test::pinsOf("module");
    const auto main = lv2::planPorts(pins, false);
    const auto cv = lv2::planPorts(pins, true);
    ASSERT_EQ(main.size(), 41u);
    EXPECT_EQ(main[1].kind, lv2::PortKind::Audio);  // Output
    EXPECT_TRUE(main[1].output);
    EXPECT_EQ(main[0].kind, lv2::PortKind::Volts);  // Pitch
    EXPECT_EQ(cv[0].kind, lv2::PortKind::CV);
    // R5: 1 to 256 V, default 5 V; Scale 0 to 4 V.
    EXPECT_EQ(main[22].minimum, 1.0);
    EXPECT_EQ(main[22].maximum, 256.0);
    EXPECT_EQ(main[22].defaultValue, 5.0);
    EXPECT_EQ(main[34].minimum, 0.0);
    EXPECT_EQ(main[34].maximum, 4.0);
    // Table Size: values 5 to 14, "8192" carries 13, 4096 (12) by default.
    const auto& table = main[38];
    EXPECT_EQ(table.kind, lv2::PortKind::Choice);
    EXPECT_EQ(table.minimum, 5.0);
    EXPECT_EQ(table.maximum, 14.0);
    EXPECT_EQ(table.defaultValue, 12.0);
    EXPECT_EQ(table.choices[8].label, "8192");
    EXPECT_EQ(table.choices[8].value, 13);
    EXPECT_EQ(cv[38].kind, lv2::PortKind::Choice);
    const auto reverb = lv2::planPorts(lv2_test::pinsOf("combverb"), true);
    EXPECT_EQ(reverb[0].kind, lv2::PortKind::Audio);
    EXPECT_FALSE(reverb[0].output);
    EXPECT_EQ(reverb[1].kind, lv2::PortKind::CV);
    EXPECT_EQ(reverb[1].defaultValue, 5.0);
}

// --- Sample for sample -------------------------------------------------------------------------

struct BitExactCase {
    const char* name;
    Scenario scenario;
};

std::vector<BitExactCase> bitExactCases() {
    std::vector<BitExactCase> cases;
    cases.push_back({"PartiolaDefaultBlock", chord()});
    cases.push_back({"PartiolaChangesInBlocksOf64", chordChanging()});
    {
        Scenario s = chord();
        s.offer.longest = 256;  // only a maximum offered
        s.initial["table_size"] = 5.0f;
        s.initial["harmonics"] = 7.0f;
        s.initial["hrmamps"] = 0.0f;
        s.initial["spacing"] = 1.0f;
        s.sampleRate = 96000.0f;
        s.steps = runs({256, 1, 255, 1024, 2});
        cases.push_back({"PartiolaChoicesBeforeActivate", s});
    }
    {
        Scenario s = chord();
        s.offer.nominal = 128;
        s.steps = {{300, {}},
                   {1000, {{"active", 1.0f}}},
                   {1000, {{"pitch", 6.0f}}},
                   {500, {{"active", 0.0f}}}};
        cases.push_back({"PartiolaSleepsAndWakes", s});
    }
    {
        Scenario s = chord();
        s.cvPorts = true;
        s.offer.nominal = 100;
        s.signals = {{"lv1", sweep}, {"pitch", sweep}};
        s.steps = runs({1000, 37, 963});
        cases.push_back({"PartiolaCvModulation", s});
    }
    cases.push_back({"CloisterDefaultBlock", hall()});
    {
        Scenario s = hallChanging();
        s.inPlace = true;  // as Ardour and ecasound run it
        cases.push_back({"CloisterInPlace", s});
    }
    {
        Scenario s = hall();
        s.offer.nominal = 1;
        s.steps = runs({500, 1, 700});
        cases.push_back({"CloisterBlocksOfOne", s});
    }
    {
        Scenario s = hall();
        s.cvPorts = true;
        s.signals["size"] = sweep;
        s.steps = runs({2048, 2048, 4096});
        cases.push_back({"CloisterCvModulation", s});
    }
    return cases;
}

void PrintTo(const BitExactCase& c, std::ostream* os) {
    *os << c.name;
}

class Lv2BitExact : public testing::TestWithParam<BitExactCase> {};

TEST_P(Lv2BitExact, SameBitsAsTheModule) {
    expectSameBits(GetParam().scenario);
}

INSTANTIATE_TEST_SUITE_P(Cases, Lv2BitExact, testing::ValuesIn(bitExactCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Where the host keeps its controls --------------------------------------------------------

class Lv2ControlLayouts : public testing::TestWithParam<lv2_test::ControlLayout> {};

// Controls changed between runs reach the pins whichever way the host lays out their values.
TEST_P(Lv2ControlLayouts, ChangesReachThePins) {
    for (Scenario s : {chordChanging(), hallChanging()}) {
        s.layout = GetParam();
        SCOPED_TRACE(s.plugin);
        expectSameBits(s);
    }
}

// A host may connect control ports elsewhere between runs, all at once or one by one: from that
// run on the values there count, the same samples as the changes made in place.
TEST_P(Lv2ControlLayouts, ControlsMovedBetweenRuns) {
    Scenario s = chordChanging();
    s.layout = GetParam();
    s.steps = {{1000, {}}, {700, {{"pitch", 5.0f}, {"lv2", 3.0f}}}, {500, {{"lv16", 2.0f}}}};
    lv2_test::Lv2Instance plugin(s, 1000);
    for (const auto& [symbol, value] : s.initial) {
        plugin.set(symbol, value);
    }
    plugin.activate();
    const float* out = plugin.buffer(plugin.port("output"));
    std::vector<float> played;
    const auto run = [&](uint32_t frames) {
        plugin.run(frames);
        played.insert(played.end(), out, out + frames);
    };
    run(1000);
    std::vector<float> moved(plugin.portCount());  // by port, as another host keeps them
    for (std::size_t p = 0; p < plugin.portCount(); ++p) {
        const auto kind = plugin.portPlan(p).kind;
        if (kind == lv2::PortKind::Volts || kind == lv2::PortKind::Choice) {
            moved[p] = *plugin.buffer(p);
            plugin.connect(p, &moved[p]);
        }
    }
    moved[plugin.port("pitch")] = 5.0f;
    moved[plugin.port("lv2")] = 3.0f;
    run(700);
    float alone = 2.0f;
    plugin.connect(plugin.port("lv16"), &alone);
    run(500);
    EXPECT_EQ(firstDifference(played, playDirect(s)), -1);
}

INSTANTIATE_TEST_SUITE_P(Hosts, Lv2ControlLayouts,
                         testing::Values(lv2_test::ControlLayout::Apart,
                                         lv2_test::ControlLayout::ByPort,
                                         lv2_test::ControlLayout::ByControl,
                                         lv2_test::ControlLayout::Records),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// --- Bad input from a host ---------------------------------------------------------------------

// Finite volt controls reach the pins unclamped, and the module absorbs them as it does from any
// host; NaN stands for the default, an infinity for the port's maximum or minimum.
TEST(Lv2BadInput, ControlsOutOfRangeNanAndInfinities) {
    struct Case {
        const char* plugin;
        std::map<std::string, float> given;
        std::map<std::string, float> meant;
    };
    const std::vector<Case> cases = {
        {"module",
         {{"pitch", 1e9f}, {"lv1", -40.0f}, {"r1", 1e6f}, {"scale", -3.0f}},
         {{"pitch", 1e9f}, {"lv1", -40.0f}, {"r1", 1e6f}, {"scale", -3.0f}}},
        {"module",
         {{"pitch", NaN}, {"lv1", Inf}, {"lv2", NaN}, {"r3", NaN}, {"spacing", 1.0f}},
         {{"pitch", 0.0f}, {"lv1", 10.0f}, {"lv2", 0.0f}, {"r3", 3.0f}, {"spacing", 1.0f}}},
        {"module",
         {{"pitch", -Inf}, {"lv1", -Inf}, {"scale", Inf}, {"r2", Inf}, {"spacing", 1.0f}},
         {{"pitch", 0.0f}, {"lv1", 0.0f}, {"scale", 4.0f}, {"r2", 256.0f}, {"spacing", 1.0f}}},
        {"combverb", {{"size", 1e9f}, {"damp", -1e9f}}, {{"size", 1e9f}, {"damp", -1e9f}}},
        {"combverb", {{"size", NaN}, {"damp", Inf}}, {{"size", 5.0f}, {"damp", 10.0f}}},
        {"combverb", {{"size", -Inf}, {"damp", NaN}}, {{"size", 0.0f}, {"damp", 5.0f}}},
    };
    for (const auto& c : cases) {
        Scenario s = std::string(c.plugin) == "module" ? chord() : hall();
        s.steps = {{1500, {}}, {1500, c.given}, {1500, {}}};
        Scenario meant = s;
        meant.steps[1].controls = c.meant;
        const auto lv2 = playLv2(s);
        EXPECT_EQ(firstDifference(lv2, playDirect(meant)), -1) << c.plugin;
        for (std::size_t i = 0; i < lv2.size(); ++i) {
            ASSERT_TRUE(std::isfinite(lv2[i])) << c.plugin << " sample " << i;
        }
    }
}

// A value off the list stands for the nearest choice: a tie for the lower, NaN for the default.
TEST(Lv2BadInput, ChoicesOffTheListSnapToTheNearest) {
    const std::vector<std::pair<float, float>> cases = {
        {12.5f, 12.0f}, {13.4f, 13.0f}, {99.0f, 14.0f}, {-5.0f, 5.0f},
        {Inf, 14.0f},   {-Inf, 5.0f},   {NaN, 12.0f},   {6.51f, 7.0f},
    };
    for (const auto& [offList, choice] : cases) {
        Scenario s = chord();
        s.steps = {{700, {{"harmonics", 2.0f}}}, {700, {{"table_size", offList}}}, {700, {}}};
        Scenario expected = s;
        expected.steps[1].controls["table_size"] = choice;
        EXPECT_EQ(firstDifference(playLv2(s), playDirect(expected)), -1) << offList;
    }
}

TEST(Lv2BadInput, RunOfNothingTouchesNothing) {
    Scenario s = hall();
    lv2_test::Lv2Instance plugin(s, 4096);
    plugin.activate();
    float* out = plugin.buffer(plugin.port("output"));
    for (int i = 0; i < 64; ++i) {
        plugin.buffer(plugin.port("input"))[i] = burst(i);
    }
    std::fill(out, out + 64, 123.0f);
    plugin.run(0);
    EXPECT_EQ(out[0], 123.0f);
    plugin.run(64);
    s.steps = runs({64});
    EXPECT_EQ(firstDifference(std::vector<float>(out, out + 64), playDirect(s)), -1);
}

// After deactivate, activate starts over: the same samples as a new instance.
TEST(Lv2BadInput, ReactivationForgetsEverything) {
    for (const char* plugin : {"module", "combverb"}) {
        Scenario s = std::string(plugin) == "module" ? chord() : hall();
        lv2_test::Lv2Instance instance(s, 4096);
        for (const auto& [symbol, value] : s.initial) {
            instance.set(symbol, value);
        }
        const std::size_t in = std::string(plugin) == "combverb" ? instance.port("input") : 0;
        const auto play = [&](uint32_t frames) {
            for (uint32_t i = 0; in != 0 && i < frames; ++i) {
                instance.buffer(in)[i] = burst(i);
            }
            instance.run(frames);
            const float* out = instance.buffer(instance.port("output"));
            return std::vector<float>(out, out + frames);
        };
        instance.activate();
        const auto first = play(3000);
        play(1234);
        instance.deactivate();
        instance.activate();
        EXPECT_EQ(firstDifference(play(3000), first), -1) << plugin;
        instance.deactivate();
        instance.deactivate();
        instance.activate();
        instance.activate();
        EXPECT_EQ(firstDifference(play(3000), first), -1) << plugin;
    }
}

// LV2 lets CV ports stay unconnected (lv2:connectionOptional): they hold the control's default.
// Any other port left unconnected by a careless host must not crash either.
TEST(Lv2BadInput, UnconnectedPorts) {
    Scenario s = chord();
    s.initial.clear();
    s.initial["lv1"] = 5.0f;
    Scenario cv = s;
    cv.cvPorts = true;
    cv.initial.clear();
    cv.signals["lv1"] = [](int64_t) { return 5.0f; };
    lv2_test::Lv2Instance plugin(cv, 4096);
    for (std::size_t p = 0; p < plugin.portCount(); ++p) {
        if (plugin.portPlan(p).kind == lv2::PortKind::CV && plugin.portPlan(p).symbol != "lv1") {
            plugin.connect(p, nullptr);
        }
    }
    std::fill(plugin.buffer(plugin.port("lv1")), plugin.buffer(plugin.port("lv1")) + 4096, 5.0f);
    plugin.activate();
    plugin.run(4096);
    const float* out = plugin.buffer(plugin.port("output"));
    s.steps = runs({4096});
    EXPECT_EQ(firstDifference(std::vector<float>(out, out + 4096), playDirect(s)), -1);

    // Every port of the main plug-ins unconnected, before and after activate: silence, no crash.
    for (const char* name : {"module", "combverb"}) {
        Scenario bare = std::string(name) == "module" ? chord() : hall();
        lv2_test::Lv2Instance instance(bare, 4096);
        for (std::size_t p = 0; p < instance.portCount(); ++p) {
            instance.connect(p, nullptr);
        }
        instance.activate();
        instance.run(4096);
        instance.connect(instance.port("output"), instance.buffer(instance.port("output")));
        instance.run(512);
        const float* samples = instance.buffer(instance.port("output"));
        for (int i = 0; i < 512; ++i) {
            ASSERT_EQ(samples[i], 0.0f) << name;
        }
    }
}

// --- Sleep -------------------------------------------------------------------------------------

// A sleeping oscillator is not processed until a control changes; its output is the silence
// processing would have given (the bit-exact case PartiolaSleepsAndWakes).
TEST(Lv2Sleep, AsleepUntilAControlChanges) {
    const auto& library = plugin_test::loadedPlugin("module");
    auto adapter = lv2::Adapter::create(library.makeModule(), false, 48000.0, nullptr);
    ASSERT_NE(adapter, nullptr);
    const auto plan = lv2::planPorts(lv2_test::pinsOf("module"), false);
    std::vector<float> controls(plan.size());
    std::vector<float> out(4096);
    for (std::size_t p = 0; p < plan.size(); ++p) {
        controls[p] = static_cast<float>(plan[p].defaultValue);
        adapter->connectPort(static_cast<uint32_t>(p),
                             plan[p].kind == lv2::PortKind::Audio ? out.data() : &controls[p]);
    }
    controls[2] = 4.0f;   // Lv1
    controls[39] = 1.0f;  // Active: Off
    adapter->activate();
    adapter->run(100);
    EXPECT_FALSE(adapter->asleep()) << "silence is owed for one block first";
    adapter->run(4096);
    EXPECT_TRUE(adapter->asleep());
    std::fill(out.begin(), out.end(), 7.0f);
    adapter->run(4096);
    EXPECT_TRUE(adapter->asleep());
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[4095], 0.0f);
    controls[0] = 3.0f;  // a changed control wakes it; still off, it goes back to sleep
    adapter->run(1);
    EXPECT_FALSE(adapter->asleep());
    adapter->run(4096);
    EXPECT_TRUE(adapter->asleep());
    controls[39] = 0.0f;  // On
    adapter->run(64);
    EXPECT_FALSE(adapter->asleep());
    EXPECT_NE(out[63], 0.0f);
}

// --- Instances apart ---------------------------------------------------------------------------

// Instances share nothing: at different rates on different threads at once, each gives what it
// gives alone.
TEST(Lv2Threads, InstancesAtDifferentRatesRunAtOnce) {
    std::vector<Scenario> scenarios;
    for (const float rate : {22050.0f, 44100.0f, 96000.0f}) {
        for (Scenario s : {chord(), hall()}) {
            s.sampleRate = rate;
            s.steps = runs({4096, 4096, 4096, 4096});
            scenarios.push_back(s);
        }
    }
    std::vector<std::vector<float>> alone;
    for (const auto& s : scenarios) {
        alone.push_back(playLv2(s));
    }
    std::vector<std::vector<float>> together(scenarios.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        threads.emplace_back([&, i] { together[i] = playLv2(scenarios[i]); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        EXPECT_EQ(firstDifference(together[i], alone[i]), -1)
            << scenarios[i].plugin << " at " << scenarios[i].sampleRate;
    }
    EXPECT_NE(firstDifference(alone[0], alone[2]), -1) << "the rate makes no difference";
}

}  // namespace
