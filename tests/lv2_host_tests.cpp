// The bundles in LV2 hosts that we did not write, started and stopped by the tests: lilv's tools,
// lv2file, ecasound, jalv under a JACK server of its own, Ardour's Lua interpreter. What the
// offline hosts write must equal, bit for bit, the module driven directly through its exports
// with the same raw pin values and the same block partition.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "elf_exports.h"
#include "host_process.h"
#include "lv2_rig.h"

namespace {

using host_process::Result;
using host_process::TempDir;
using lv2_test::firstDifference;
using lv2_test::playDirect;
using lv2_test::Scenario;

constexpr int Rate = 48000;
const std::vector<std::string> Uris = {
    "urn:modular-modules:cloister", "urn:modular-modules:cloister-cv",
    "urn:modular-modules:partiola", "urn:modular-modules:partiola-cv"};

// Only our bundles, and a home of the test's own for hosts that keep settings.
std::vector<std::string> environment(const TempDir& dir) {
    return {"LV2_PATH=" MODULES_LV2_DIR, "HOME=" + dir.path(""),
            "XDG_CONFIG_HOME=" + dir.path("config")};
}

// Writes a mono 32-bit float WAV at Rate. A failed ASSERT here only returns from this helper, so
// the caller carries on and fails later when reading the host's output.
void writeWav(const std::string& path, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// Every channel of a sound file, channel by channel.
std::vector<std::vector<float>> readWav(const std::string& path) {
    // Returns no channels when the file cannot be opened, so the callers' ASSERT on the channel
    // count reports a host that wrote nothing.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return {};
    }
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    std::vector<std::vector<float>> channels(info.channels);
    // De-interleaves: frame i of channel c sits at i * channels + c, so in a stereo file frame 2
    // of channel 1 is sample 5.
    for (sf_count_t i = 0; i < info.frames; ++i) {
        for (int c = 0; c < info.channels; ++c) {
            channels[c].push_back(interleaved[static_cast<std::size_t>(i * info.channels + c)]);
        }
    }
    return channels;
}

// A burst of noise, then silence.
float burst(int64_t i) {
    // Noise for the first 6000 samples (0.125 s at 48000), then zeros, so the plug-ins' tails are
    // part of what is compared.
    if (i >= 6000) {
        return 0.0f;
    }
    // A deterministic value per index, so the WAV given to a host and the signal given to
    // playDirect agree sample for sample. The top 24 bits of x scaled into [0, 1), centred and
    // scaled by 0.8, fall in [-0.4, 0.4).
    const uint32_t x = static_cast<uint32_t>(i) * 2654435761u;
    return 0.8f * (static_cast<float>(x >> 8) / 16777216.0f - 0.5f);
}

std::vector<float> burstSignal(int64_t frames) {
    std::vector<float> samples(frames);
    for (int64_t i = 0; i < frames; ++i) {
        samples[i] = burst(i);
    }
    return samples;
}

// The scenario of a host that runs `frames` samples in runs of `run` with these controls.
Scenario offline(const std::string& plugin, const std::map<std::string, float>& controls,
                 int64_t frames, uint32_t run) {
    // The nominal offer equals the run length, so playDirect's block length equals the host's run
    // and the partition matches. With run 1 every block is one frame.
    Scenario s;
    s.plugin = plugin;
    s.sampleRate = static_cast<float>(Rate);
    s.initial = controls;
    s.offer.nominal = static_cast<int32_t>(run);
    // Only Cloister gets a sound input; Partiola is driven by its controls alone.
    if (plugin == "combverb") {
        s.signals["input"] = burst;
    }
    // Whole runs until frames are covered, so the last run may overrun. For example, 20000 frames
    // in runs of 3000 give 7 steps, 21000 frames; expectSameStart compares only the first frames.
    for (int64_t done = 0; done < frames; done += run) {
        s.steps.push_back({run, {}});
    }
    return s;
}

// out and err are cut to 2000 characters each to keep failure messages short. "(stopped)" marks a
// process that did not finish by itself.
std::string describe(const Result& result) {
    return "status " + std::to_string(result.status) + (result.finished ? "" : " (stopped)") +
           "\nout: " + result.out.substr(0, 2000) + "\nerr: " + result.err.substr(0, 2000);
}

void expectSameStart(const std::vector<float>& written, const std::vector<float>& expected,
                     std::size_t frames, const std::string& what) {
    // Both sides must hold at least frames samples before the prefixes are cut.
    ASSERT_GE(written.size(), frames) << what;
    ASSERT_GE(expected.size(), frames) << what;
    const std::vector<float> a(written.begin(), written.begin() + frames);
    const std::vector<float> b(expected.begin(), expected.begin() + frames);
    EXPECT_EQ(firstDifference(a, b), -1) << what;
    // Two silent outputs would compare equal, so at least one non-zero sample is required.
    EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](float x) { return x != 0.0f; })) << what;
}

// What a host's loader sees of a bundle's library: lv2_descriptor alone.
TEST(Lv2Bundles, ExportOnlyTheDescriptor) {
    for (const char* bundle : {"partiola", "cloister"}) {
        std::string error;
        const auto symbols = modhost::exportedSymbols(lv2_test::bundleLibrary(bundle), error);
        ASSERT_TRUE(symbols) << error;
        EXPECT_EQ(*symbols, std::vector<std::string>{"lv2_descriptor"}) << bundle;
    }
}

// --- lilv's tools --------------------------------------------------------------------------------

TEST(Lv2Tools, ValidateFindsNoError) {
    TempDir dir;
    for (const char* bundle : {"partiola", "cloister"}) {
        // The validator gets each bundle's manifest and plug-in description. It must exit with 0
        // and report "Found 0 errors" on either stream.
        const std::string folder = std::string(MODULES_LV2_DIR) + "/" + bundle + ".lv2/";
        const auto result = host_process::run(
            dir, {"lv2_validate", folder + "manifest.ttl", folder + bundle + ".ttl"},
            environment(dir), 60);
        EXPECT_EQ(result.status, 0) << describe(result);
        EXPECT_NE((result.out + result.err).find("Found 0 errors"), std::string::npos)
            << describe(result);
    }
}

TEST(Lv2Tools, ListAndDescribeEveryPlugin) {
    TempDir dir;
    const auto listed = host_process::run(dir, {"lv2ls"}, environment(dir), 60);
    ASSERT_EQ(listed.status, 0) << describe(listed);
    std::string expected;
    for (const auto& uri : Uris) {
        expected += uri + "\n";
    }
    // Exact equality works only because LV2_PATH holds nothing but our bundles, and it needs Uris
    // in the order lv2ls prints.
    EXPECT_EQ(listed.out, expected);
    for (const auto& uri : Uris) {
        const auto info = host_process::run(dir, {"lv2info", uri}, environment(dir), 60);
        EXPECT_EQ(info.status, 0) << describe(info);
        EXPECT_EQ(info.err, "") << uri;
        const bool partiola = uri.find("partiola") != std::string::npos;
        // The port plan this build derives from the module's pins; CV ports only for the "-cv"
        // URIs.
        const auto plan = lv2::planPorts(lv2_test::pinsOf(partiola ? "module" : "combverb"),
                                         uri.find("-cv") != std::string::npos);
        for (std::size_t p = 0; p < plan.size(); ++p) {
            // Each planned port must appear with its index and its symbol, written in lv2info's
            // spacing.
            EXPECT_NE(info.out.find("Port " + std::to_string(p) + ":"), std::string::npos) << uri;
            EXPECT_NE(info.out.find("Symbol:      " + plan[p].symbol + "\n"), std::string::npos)
                << uri;
        }
        // No port beyond the plan's last may be listed, so lv2info and the plan agree on the
        // count.
        EXPECT_EQ(info.out.find("Port " + std::to_string(plan.size()) + ":"), std::string::npos);
    }
}

TEST(Lv2Tools, BenchRunsEveryPluginAtEveryBlockSize) {
    TempDir dir;
    // 8192 frames per plug-in, in blocks of 1, 64 and 4096. Each URI must appear in the output
    // between a space and a newline.
    for (const char* block : {"1", "64", "4096"}) {
        const auto result =
            host_process::run(dir, {"lv2bench", "-b", block, "-n", "8192"}, environment(dir), 120);
        EXPECT_EQ(result.status, 0) << describe(result);
        for (const auto& uri : Uris) {
            EXPECT_NE(result.out.find(" " + uri + "\n"), std::string::npos)
                << uri << " at " << block << "\n"
                << describe(result);
        }
    }
}

// lv2apply runs one frame per call.
TEST(Lv2Apply, CloisterOnAKnownInput) {
    TempDir dir;
    const int64_t frames = 24000;
    writeWav(dir.path("in.wav"), burstSignal(frames));
    const auto result =
        host_process::run(dir,
                          {"lv2apply", "-i", dir.path("in.wav"), "-o", dir.path("out.wav"), "-c",
                           "size", "6.5", "-c", "damp", "3", "urn:modular-modules:cloister"},
                          environment(dir), 120);
    ASSERT_EQ(result.status, 0) << describe(result);
    const auto written = readWav(dir.path("out.wav"));
    ASSERT_EQ(written.size(), 1u);
    // Runs of one frame, matching lv2apply's one frame per call: 24000 steps, block length 1.
    const auto expected =
        playDirect(offline("combverb", {{"size", 6.5f}, {"damp", 3.0f}}, frames, 1));
    expectSameStart(written[0], expected, frames, "lv2apply");
}

// lv2file runs whole blocks of the size it is given; the input's length sets the output's.
TEST(Lv2File, BothPluginsAtSeveralBlockSizes) {
    struct Case {
        const char* plugin;
        std::map<std::string, float> controls;
        uint32_t block;
    };
    const std::map<std::string, float> chord = {{"pitch", 4.5f},     {"lv1", 4.0f},
                                                {"lv2", 2.0f},       {"lv5", 1.0f},
                                                {"harmonics", 2.0f}, {"table_size", 13.0f}};
    const std::vector<Case> cases = {
        {"module", chord, 64},
        {"module", chord, 1000},
        {"module", {{"pitch", 3.0f}, {"lv1", 5.0f}, {"spacing", 1.0f}, {"r1", 1.5f}}, 4096},
        {"combverb", {}, 256},
        {"combverb", {{"size", 8.0f}, {"damp", 7.0f}}, 1},
        {"combverb", {{"size", 3.0f}}, 3000},
    };
    TempDir dir;
    const int64_t frames = 20000;
    writeWav(dir.path("in.wav"), burstSignal(frames));
    for (const auto& c : cases) {
        const bool partiola = std::string(c.plugin) == "module";
        // lv2file is given the block size, and the same size becomes the direct play's run and
        // block.
        std::vector<std::string> argv = {
            "lv2file",           "-i", dir.path("in.wav"),      "-o",
            dir.path("out.wav"), "-b", std::to_string(c.block), "--ignore-clipping"};
        for (const auto& [symbol, value] : c.controls) {
            char text[64];
            // %.9g has enough significant digits for a float to read back to the same value, so
            // the host and playDirect see identical bits.
            std::snprintf(text, sizeof text, "%s:%.9g", symbol.c_str(), value);
            argv.push_back("-p");
            argv.push_back(text);
        }
        argv.push_back(partiola ? "urn:modular-modules:partiola" : "urn:modular-modules:cloister");
        const auto result = host_process::run(dir, argv, environment(dir), 120);
        const std::string what = std::string(c.plugin) + " in blocks of " + std::to_string(c.block);
        ASSERT_EQ(result.status, 0) << what << "\n" << describe(result);
        const auto written = readWav(dir.path("out.wav"));
        ASSERT_EQ(written.size(), 1u) << what;
        // The output must be as long as the 20000-frame input.
        EXPECT_EQ(written[0].size(), static_cast<std::size_t>(frames)) << what;
        const auto expected = playDirect(offline(c.plugin, c.controls, frames, c.block));
        expectSameStart(written[0], expected, frames, what);
    }
}

// ecasound takes the control values by position and runs plug-ins in place.
TEST(Lv2Ecasound, BothPluginsCloisterInPlace) {
    TempDir dir;
    // 23040 frames, a whole number of ecasound's 256-frame buffers.
    const int64_t frames = 256 * 90;
    writeWav(dir.path("in.wav"), burstSignal(frames));
    struct Case {
        const char* plugin;
        std::vector<float> positional;  // the control inputs in port order
    };
    const std::vector<Case> cases = {
        {"module", {4.5f, 4.0f, 2.0f, 0.0f, 1.0f}},
        {"combverb", {6.5f, 3.0f}},
    };
    for (const auto& c : cases) {
        const bool partiola = std::string(c.plugin) == "module";
        std::string effect =
            std::string("-elv2:urn:modular-modules:") + (partiola ? "partiola" : "cloister");
        std::map<std::string, float> controls;
        std::size_t next = 0;
        // No CV ports here. Each control input in port order takes the next positional value, or
        // its default once the list runs out. For Cloister, 6.5 and 3 go to its first two
        // controls. The same values go into controls for the direct play.
        for (const auto& port : lv2::planPorts(lv2_test::pinsOf(c.plugin), false)) {
            if (port.output || port.kind == lv2::PortKind::Audio) {
                continue;
            }
            const float value = next < c.positional.size() ? c.positional[next]
                                                           : static_cast<float>(port.defaultValue);
            ++next;
            controls[port.symbol] = value;
            char text[32];
            std::snprintf(text, sizeof text, ",%.9g", value);
            // Appends ",value" to the effect argument, the form in which ecasound takes the values
            // by position.
            effect += text;
        }
        const auto result =
            host_process::run(dir,
                              {"ecasound", "-q", "-f:f32_le,1," + std::to_string(Rate), "-b:256",
                               "-i", dir.path("in.wav"), "-o", dir.path("eca.wav"), effect},
                              environment(dir), 120);
        ASSERT_EQ(result.status, 0) << c.plugin << "\n" << describe(result);
        const auto written = readWav(dir.path("eca.wav"));
        ASSERT_EQ(written.size(), 1u) << c.plugin;
        Scenario s = offline(c.plugin, controls, frames, 256);
        s.inPlace = !partiola;
        expectSameStart(written[0], playDirect(s), frames, std::string("ecasound ") + c.plugin);
    }
}

// --- Real-time hosts -------------------------------------------------------------------------

// Peak levels by stretch of time, and what a test asks of a signal that is switched off: finite
// throughout, sounding before, dying away after.
struct Levels {
    std::vector<double> before;  // linear peaks while the oscillator plays
    std::vector<double> after;   // after it was switched off
};

void expectSoundThenTail(const Levels& levels, const std::string& what) {
    // Needs at least one stretch before and four after. Every peak must be finite, so a NaN or
    // infinity anywhere fails the test.
    ASSERT_FALSE(levels.before.empty()) << what;
    ASSERT_GE(levels.after.size(), 4u) << what;
    for (const double peak : levels.before) {
        ASSERT_TRUE(std::isfinite(peak)) << what;
    }
    for (const double peak : levels.after) {
        ASSERT_TRUE(std::isfinite(peak)) << what;
    }
    const double loudest = *std::max_element(levels.before.begin(), levels.before.end());
    EXPECT_GT(loudest, 0.01) << what << ": silent";
    // The last stretch must be 80 dB below the loudest: with a loudest peak of 0.5 it must fall
    // under 0.00005.
    EXPECT_LT(levels.after.back(), loudest * 1e-4) << what << ": the tail does not die away";
}

// jalv under a JACK server of the test's own with the dummy backend: Partiola into Cloister,
// recorded, with the oscillator switched off while running. Every wait is bounded.
TEST(Lv2Jalv, BothPluginsUnderDummyJack) {
    TempDir dir;
    auto env = environment(dir);
    // A server name of the process's own, so concurrent test runs do not share a JACK server.
    const std::string server = "lv2test" + std::to_string(getpid());
    env.push_back("JACK_DEFAULT_SERVER=" + server);
    env.push_back("JACK_NO_AUDIO_RESERVATION=1");
    host_process::Process jackd(
        {"jackd", "-n", server, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "2048"}, env,
        dir.path("jackd.out"), dir.path("jackd.err"));
    // Waits up to 20 s for the server to come up, inside a 30 s limit on the process itself.
    const auto ready = host_process::run(dir, {"jack_wait", "-w", "-t", "20"}, env, 30);
    ASSERT_EQ(ready.status, 0) << describe(ready) << jackd.err();

    host_process::Process osc({"jalv", "-n", "osc", "-c", "pitch=4", "-c", "lv1=4", "-c", "lv2=2",
                               "urn:modular-modules:partiola"},
                              env, dir.path("osc.out"), dir.path("osc.err"), true);
    host_process::Process hall(
        {"jalv", "-n", "hall", "-c", "size=5", "urn:modular-modules:cloister"}, env,
        dir.path("hall.out"), dir.path("hall.err"), true);
    std::string ports;
    // Polls jack_lsp every 0.1 s for up to 30 s, until both jalv clients have registered their
    // ports.
    for (const double deadline = host_process::now() + 30; host_process::now() < deadline;) {
        ports = host_process::run(dir, {"jack_lsp"}, env, 10).out;
        if (ports.find("osc:output") != std::string::npos &&
            ports.find("hall:input") != std::string::npos &&
            ports.find("hall:output") != std::string::npos) {
            break;
        }
        host_process::pause(0.1);
    }
    ASSERT_NE(ports.find("hall:output"), std::string::npos) << ports << osc.err() << hall.err();
    const auto connected =
        host_process::run(dir, {"jack_connect", "osc:output", "hall:input"}, env, 20);
    ASSERT_EQ(connected.status, 0) << describe(connected);

    // Four seconds of both outputs: channel 0 is Partiola's, channel 1 Cloister's.
    host_process::Process recorder({"jack_rec", "-f", dir.path("jalv.wav"), "-d", "4", "-b", "32",
                                    "osc:output", "hall:output"},
                                   env, dir.path("rec.out"), dir.path("rec.err"));
    host_process::pause(1.5);
    // Written to jalv's input about 1.5 s into the recording, well after the "before" stretches
    // end.
    osc.send("active = 1");  // Off, while running
    ASSERT_TRUE(recorder.wait(30)) << "jack_rec did not finish";
    for (host_process::Process* jalv : {&osc, &hall}) {
        // jalv quits at the end of its input, but can hang in JACK while it does: stopped then.
        jalv->closeInput();
        if (!jalv->wait(3)) {
            jalv->stop();
        }
    }
    jackd.stop();
    // "rror" matches both "Error" and "error".
    EXPECT_EQ(osc.err().find("rror"), std::string::npos) << osc.err();
    EXPECT_EQ(hall.err().find("rror"), std::string::npos) << hall.err();
    EXPECT_NE(osc.out().find("active = 1"), std::string::npos) << osc.out();

    const auto channels = readWav(dir.path("jalv.wav"));
    ASSERT_EQ(channels.size(), 2u) << recorder.err();
    // Peaks of 0.1 s stretches; the change falls near 1.5 s, the stretches around it are skipped.
    const std::size_t stretch = 4800;
    std::vector<Levels> levels(2);
    for (std::size_t c = 0; c < 2; ++c) {
        const auto& samples = channels[c];
        // Only whole stretches are measured; a trailing partial stretch is dropped.
        for (std::size_t from = 0; from + stretch <= samples.size(); from += stretch) {
            double peak = 0.0;
            for (std::size_t i = from; i < from + stretch; ++i) {
                // A non-finite sample replaces the peak. A NaN then stays, because std::max keeps
                // its first argument when the comparison is false, and expectSoundThenTail's
                // finite check sees it.
                peak = std::isfinite(samples[i]) ? std::max(peak, std::fabs(double{samples[i]}))
                                                 : samples[i];
            }
            const double second = static_cast<double>(from) / Rate;
            // Stretches starting after 0.2 s and before 0.9 s count as sound. The one at exactly
            // 0.2 s (from 9600) is left out. Those after 2.8 s count as tail: in a 4 s file that
            // is 2.9 to 3.9 s, 11 stretches.
            if (second > 0.2 && second < 0.9) {
                levels[c].before.push_back(peak);
            } else if (second > 2.8) {
                levels[c].after.push_back(peak);
            }
        }
    }
    expectSoundThenTail(levels[0], "jalv Partiola");
    expectSoundThenTail(levels[1], "jalv Cloister");
}

// Ardour's Lua interpreter with its dummy backend: a bus running Partiola into Cloister, in place,
// metered while it plays and after the oscillator is switched off.
TEST(Lv2Ardour, SessionRunsBothPlugins) {
    TempDir dir;
    // The script builds a one-in, one-out bus with Partiola then Cloister and sets pitch and lv1
    // by parameter index. It meters the peak for 40 intervals of 100 ms each and sets parameter 38
    // after the 12th. arg[1] is the session folder given on the command line.
    const std::string script = R"lua(
AudioEngine:set_backend("None (Dummy)", "", "")
local session = create_session(arg[1], "lv2test", 48000)
assert(session, "no session")
local route = Session:new_audio_route(1, 1, nil, 1, "chain",
    ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order):front()
local osc = ARDOUR.LuaAPI.new_plugin(Session, "urn:modular-modules:partiola",
    ARDOUR.PluginType.LV2, "")
local hall = ARDOUR.LuaAPI.new_plugin(Session, "urn:modular-modules:cloister",
    ARDOUR.PluginType.LV2, "")
assert(not osc:isnil() and not hall:isnil(), "a plug-in did not load")
assert(route:add_processor_by_index(osc, 0, nil, true) == 0, "Partiola not added")
assert(route:add_processor_by_index(hall, 1, nil, true) == 0, "Cloister not added")
-- control inputs by position: 0 pitch, 1 lv1, 38 active
ARDOUR.LuaAPI.set_processor_param(osc, 0, 4.0)
ARDOUR.LuaAPI.set_processor_param(osc, 1, 4.0)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
local meter = route:peak_meter()
for i = 1, 40 do
  meter:reset_max()
  ARDOUR.LuaAPI.usleep(100000)
  print(string.format("PEAK %d %s", i, tostring(meter:meter_level(0, ARDOUR.MeterType.MeterMaxPeak))))
  if i == 12 then
    ARDOUR.LuaAPI.set_processor_param(osc, 38, 1)
    print("OFF")
  end
end
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
close_session()
print("DONE")
)lua";
    {
        // The inner scope closes the file, so the script is complete on disk before the
        // interpreter starts.
        std::ofstream file(dir.path("session.lua"));
        file << script;
    }
    const auto result = host_process::run(
        dir, {"ardour7-lua", dir.path("session.lua"), dir.path("session")}, environment(dir), 180);
    ASSERT_EQ(result.status, 0) << describe(result);
    ASSERT_NE(result.out.find("DONE"), std::string::npos) << describe(result);
    Levels levels;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        int interval = 0;
        char value[64] = {};
        // Only the "PEAK interval value" lines are parsed; every other line of the output is
        // skipped.
        if (std::sscanf(line.c_str(), "PEAK %d %63s", &interval, value) != 2) {
            continue;
        }
        const double dB = std::strtod(value, nullptr);  // "-inf" for silence, "nan" for NaN
        // Decibels to linear gain: -6 dB gives about 0.501 and -inf gives 0. A NaN is passed on
        // unchanged so the finite check fails on it.
        const double peak = std::isnan(dB) ? dB : std::pow(10.0, dB / 20.0);
        // Intervals 4 to 12 are taken as sound and 31 to 40 as tail. The first three are skipped
        // while playback starts, and 13 to 30 leave time for the reverb to decay.
        if (interval > 3 && interval <= 12) {
            levels.before.push_back(peak);
        } else if (interval > 30) {
            levels.after.push_back(peak);
        }
    }
    expectSoundThenTail(levels, "Ardour");
}

}  // namespace
