// Spectra: the numbers of the analysis checked on rendered Partiola tones and Cloister tails, and
// `modhost spectrum` / `render --spectrum` checked in what they print and the pictures they write.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "modhost_run.h"
#include "sound_file.h"
#include "spectrum_analysis.h"
#include "spectrum_peaks.h"

using cli::ScratchFolder;
using modhost::PeakSeries;

namespace {

// Path of the plug-in named "module", the first word of every chain and patch these tests build.
std::string module() {
    return cli::pluginPath("module");
}

// A frame of zero or less picks the default length for the rate. The analyser is told the whole
// sample count before any sample arrives. It is then fed pieces of 1000 samples, the last one
// shorter: 48500 samples go in as 48 pieces of 1000 and one of 500.
modhost::Spectrum analyse(const std::vector<float>& samples, double rate, int frame = 0) {
    modhost::SpectrumAnalyser analyser(rate, frame > 0 ? frame : modhost::defaultFrameLength(rate),
                                       static_cast<int64_t>(samples.size()));
    // In uneven pieces, as a render hands them over.
    for (std::size_t at = 0; at < samples.size(); at += 1000) {
        // The minimum keeps the last piece inside the vector; for 48500 samples the piece starting
        // at 48000 is 500 long.
        analyser.add(samples.data() + at, std::min<std::size_t>(1000, samples.size() - at));
    }
    // finish comes only after every piece has been added, and yields the whole spectrum.
    return analyser.finish();
}

// Renders a chain to tone.wav and reads the file back.
cli::SoundFile render(const ScratchFolder& folder, const std::string& chain, int rate,
                      const char* duration = "1s") {
    // Each call writes over tone.wav in the given folder, so a folder holds one rendered tone at a
    // time.
    const auto result =
        cli::runModhost(folder, {"render", "--chain", chain, "--rate", std::to_string(rate),
                                 "--duration", duration, "-o", "tone.wav"});
    // EXPECT rather than ASSERT, since a fatal assertion cannot return a value from this helper.
    // The failure is recorded with modhost's error text and the function goes on.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto sound = cli::readSoundFile(folder.file("tone.wav"));
    EXPECT_TRUE(sound);
    // When the file could not be read, an empty SoundFile comes back. The failure is already
    // recorded above, and the caller's own checks on counts then fail too.
    return sound.value_or(cli::SoundFile{});
}

// An amplitude of 0.5 gives about -6.02 dBFS and 0.25 about -12.04; zero gives minus infinity.
double dbfs(double amplitude) {
    return 20.0 * std::log10(amplitude);
}

// Partiola's table holds a sine of amplitude 0.5, so a level of L volts gives L / 10 * 0.5.
double partialDb(double volts) {
    // Worked: 5 V gives 0.25, about -12.04 dB; 10 V gives 0.5, about -6.02 dB; 0.01 V gives
    // 0.0005, about -66.0 dB.
    return dbfs(volts / 10.0 * 0.5);
}

// One partial expected in a rendered tone: where it sounds and the level pin that sets its
// loudness.
struct Partial {
    double frequency;
    double volts;  // its level pin
};

// Settings follow the module path in the chain. Partials are listed from the lowest frequency up,
// the order in which peaks are compared one by one. The first partial is the base that every
// multiple is measured against.
struct ToneCase {
    const char* what;
    const char* settings;
    int rate;
    std::vector<Partial> partials;
    PeakSeries series;
    double silencedAlias;  // where a partial above half the rate would fold to; 0: none
};

// Read from the cases: Pitch=5 sounds at 440 Hz and Pitch=4 at 220 Hz at 1 V per octave, and
// Pitch=0.44 at 440 Hz at 1 V per kHz. Custom ratios put partials at 440 × 2.76 = 1214.4 Hz and
// 440 × 5.4 = 2376 Hz. In the last two, 44100 − 22500 gives the 21600 Hz fold point.
const ToneCase ToneCases[] = {
    {"one partial at 440 Hz, 1 V per octave",
     "Pitch=5 Lv1=5",
     48000,
     {{440.0, 5.0}},
     PeakSeries::None,
     0.0},
    {"harmonics at their own levels",
     "Pitch=4 Lv1=5 Lv2=2.5 Lv3=5 Lv4=1 Lv6=0.5",
     48000,
     {{220.0, 5.0}, {440.0, 2.5}, {660.0, 5.0}, {880.0, 1.0}, {1320.0, 0.5}},
     PeakSeries::Harmonic,
     0.0},
    {"1 V per kHz",
     "\"Freq Mode\"=\"1 Volt/kHz\" Pitch=0.44 Lv1=5 Lv3=2",
     48000,
     {{440.0, 5.0}, {1320.0, 2.0}},
     PeakSeries::Harmonic,
     0.0},
    {"custom ratios",
     "Spacing=Custom Pitch=5 Lv1=5 Lv2=2.5 Lv3=1.25 R2=2.76 R3=5.4 \"Table Size\"=16384",
     48000,
     {{440.0, 5.0}, {440.0 * 2.76, 2.5}, {440.0 * 5.4, 1.25}},
     PeakSeries::Custom,
     0.0},
    // 2.5 kHz at 44.1 kHz: partials 1 to 8 sound; the ninth, at 22.5 kHz, would fold to 21.6 kHz.
    {"a partial above half the rate is silent",
     "\"Freq Mode\"=\"1 Volt/kHz\" Pitch=2.5 Lv1=3 Lv2=3 Lv3=3 Lv4=3 Lv5=3 Lv6=3 Lv7=3 Lv8=3 "
     "Lv9=3 \"Table Size\"=16384",
     44100,
     {{2500.0, 3.0},
      {5000.0, 3.0},
      {7500.0, 3.0},
      {10000.0, 3.0},
      {12500.0, 3.0},
      {15000.0, 3.0},
      {17500.0, 3.0},
      {20000.0, 3.0}},
     PeakSeries::Harmonic,
     44100.0 - 22500.0},
    {"the same through custom spacing",
     "Spacing=Custom \"Freq Mode\"=\"1 Volt/kHz\" Pitch=2.5 Lv1=3 Lv8=3 Lv9=3 R9=9 "
     "\"Table Size\"=16384",
     44100,
     {{2500.0, 3.0}, {20000.0, 3.0}},
     PeakSeries::Harmonic,
     44100.0 - 22500.0},
};

// Every case renders one second, analyses it with the default frame length and compares the peak
// list with the expected partials.
TEST(SpectrumPeaks, RenderedTonesReadAtTheirFrequenciesAndLevels) {
    for (const ToneCase& c : ToneCases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const auto sound = render(folder, module() + " " + c.settings, c.rate);
        const auto spectrum = analyse(sound.samples, c.rate);
        const auto list = modhost::findPeaks(spectrum);
        // Fatal, because the loop below indexes both lists by the same position.
        ASSERT_EQ(list.peaks.size(), c.partials.size());
        for (std::size_t i = 0; i < c.partials.size(); ++i) {
            SCOPED_TRACE(c.partials[i].frequency);
            // Frequency within half a hertz, level within 0.3 dB of partialDb, and the multiple
            // within 0.005 of the ratio to the first partial, e.g. 1320 / 220 = 6.
            EXPECT_NEAR(list.peaks[i].frequency, c.partials[i].frequency, 0.5);
            EXPECT_NEAR(list.peaks[i].level, partialDb(c.partials[i].volts), 0.3);
            EXPECT_NEAR(list.peaks[i].multiple, c.partials[i].frequency / c.partials[0].frequency,
                        0.005);
        }
        EXPECT_EQ(list.series, c.series);
        if (c.series == PeakSeries::Harmonic) {
            for (const auto& peak : list.peaks) {
                // A harmonic number is the rounded ratio to the fundamental: 660 / 220 gives 3,
                // and 1320 / 220 gives 6.
                EXPECT_EQ(peak.harmonic, std::lround(peak.frequency / c.partials[0].frequency));
            }
        }
        if (c.silencedAlias > 0.0) {
            // Nothing near where the silenced partial would have folded, down to the table's
            // own rounding noise.
            const int bin = static_cast<int>(std::lround(c.silencedAlias / spectrum.binWidth));
            // Seventeen bins, eight on each side of that one, must all stay under -100 dB.
            for (int b = bin - 8; b <= bin + 8; ++b) {
                EXPECT_LT(spectrum.average[b], -100.0) << spectrum.frequencyOf(b) << " Hz";
            }
        }
    }
}

TEST(SpectrumPeaks, LevelsReadAsSetInDecibels) {
    for (const double volts : {10.0, 5.0, 1.0, 0.1, 0.01}) {
        SCOPED_TRACE(volts);
        ScratchFolder folder;
        const auto sound = render(
            folder, module() + " Pitch=5 \"Table Size\"=16384 Lv1=" + std::to_string(volts), 48000);
        const auto list = modhost::findPeaks(analyse(sound.samples, 48000));
        // Exactly one peak, since only Lv1 is set.
        ASSERT_EQ(list.peaks.size(), 1u);
        // Across the five levels, spanning 60 dB from about -6.02 down to about -66.0 dB, each
        // reads within 0.2 dB.
        EXPECT_NEAR(list.peaks[0].level, partialDb(volts), 0.2);
    }
}

// Between the bins of any frame length, a sine reads within a small part of a bin.
TEST(SpectrumPeaks, FrequenciesBetweenBinsReadClose) {
    const double rate = 48000.0;
    for (const int frame : {1024, 4096, 8192}) {
        // Width of one bin: 46.875 Hz for 1024 samples, about 11.72 Hz for 4096, about 5.86 Hz for
        // 8192.
        const double frameBin = rate / frame;
        // Eight offsets, from 0 to 7/8 of a bin in steps of 1/8.
        for (double offset = 0.0; offset < 1.0; offset += 0.125) {
            const double frequency = 440.0 + offset * frameBin;
            SCOPED_TRACE(std::to_string(frame) + " samples, " + std::to_string(frequency) + " Hz");
            // One second of a sine at amplitude 0.5, made directly and not rendered.
            std::vector<float> samples(48000);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * i / rate));
            }
            const auto list = modhost::findPeaks(analyse(samples, rate, frame));
            ASSERT_EQ(list.peaks.size(), 1u);
            // The tolerance is 2 % of a bin: about 0.94 Hz at 1024 samples and about 0.12 Hz at
            // 8192.
            EXPECT_NEAR(list.peaks[0].frequency, frequency, 0.02 * frameBin);
            // The level of an amplitude 0.5 sine, about -6.02 dBFS, within 0.1 dB wherever the
            // frequency falls between bins.
            EXPECT_NEAR(list.peaks[0].level, dbfs(0.5), 0.1);
        }
    }
}

// A tone into Cloister that stops at 1 s: the tail's level falls column after column.
TEST(SpectrumAnalysis, AReverbTailFallsOverTime) {
    ScratchFolder folder;
    // The module sounds two partials and is switched off at 1 s. Its output runs through combverb,
    // and four seconds are rendered so the tail has time to die.
    const auto sound = render(folder,
                              module() + " Pitch=5 Lv1=5 Lv2=3 Active=Off@1s -> " +
                                  cli::pluginPath("combverb") + " Size=6",
                              48000, "4s");
    const auto spectrum = analyse(sound.samples, 48000);
    std::vector<double> tail;
    double playing = 0.0;
    for (int column = 0; column < spectrum.columns; ++column) {
        const double time = spectrum.columnTimes[column];
        // The loudest column while the tone still sounds, clear of its start and of the
        // switch-off.
        if (time > 0.3 && time < 0.9) {
            playing = std::max(playing, spectrum.columnLevel(column));
        }
        // Until it has died away into the rounding noise, by 2.2 s at this size.
        if (time > 1.3 && time < 2.2) {
            tail.push_back(spectrum.columnLevel(column));
        }
    }
    // More than 12 columns, so that the stride of five below makes at least two comparisons.
    ASSERT_GT(tail.size(), 12u);
    EXPECT_LT(tail.front(), playing);
    // Comb echoes make it fall in steps: each tenth of a second is quieter than the one before.
    const std::size_t step = 5;  // columns of 1024 samples
    // Compares column 5 with 0, 10 with 5, and so on, each against the one a step earlier.
    for (std::size_t i = step; i < tail.size(); i += step) {
        EXPECT_LT(tail[i], tail[i - step]) << "column " << i;
    }
    // Over the whole window the level falls by more than 40 dB.
    EXPECT_LT(tail.back(), tail.front() - 40.0);
}

// The columns: every frame of a long sound counted, at most the columns asked for.
TEST(SpectrumAnalysis, ALongSoundKeepsItsColumnsBounded) {
    // 30 s of a constant 0.25 at 48 kHz: 1,440,000 samples, handed over in one add.
    std::vector<float> samples(48000 * 30, 0.25f);
    // The fourth argument caps the number of columns at 500.
    modhost::SpectrumAnalyser analyser(48000, 4096, static_cast<int64_t>(samples.size()), 500);
    analyser.add(samples.data(), samples.size());
    const auto spectrum = analyser.finish();
    // Exactly the cap, while the first and last columns still span the whole 30 s.
    EXPECT_EQ(spectrum.columns, 500);
    EXPECT_NEAR(spectrum.columnTimes.front(), 0.0, 0.2);
    EXPECT_NEAR(spectrum.columnTimes.back(), 30.0, 0.2);
    // A constant is 0 Hz: twice the level of a sine of the same amplitude.
    EXPECT_NEAR(spectrum.average[0], dbfs(0.5), 0.01);
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which pngSize
// and svgSize turn into {0, 0}.
std::string contentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A PNG's size from its header chunk; {0, 0} for anything else.
std::pair<uint32_t, uint32_t> pngSize(const std::string& bytes) {
    // The eight-byte signature the PNG format puts at the start of every file. It holds no zero
    // byte, so the string built from the literal keeps all eight.
    const std::string signature = "\x89PNG\r\n\x1a\n";
    // 24 bytes are the signature, the first chunk's four-byte length and four-byte type, then
    // width and height of four bytes each. The first chunk must be IHDR.
    if (bytes.size() < 24 || bytes.compare(0, 8, signature) != 0 ||
        bytes.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    // Reads the four bytes at `at` as a big-endian number: 00 00 06 40 gives 0x640 = 1600.
    const auto word = [&](std::size_t at) {
        uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // The cast to unsigned char keeps bytes of 0x80 and above from sign-extending into the
            // higher bits.
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        }
        return value;
    };
    // Width, then height, at offsets 16 and 20.
    return {word(16), word(20)};
}

// An SVG's width and height attributes in points; {0, 0} when absent.
std::pair<double, double> svgSize(const std::string& text) {
    std::smatch match;
    // Width must come before height in the first svg tag; a pt suffix is optional. A tag with
    // height first yields {0, 0}.
    const std::regex svg(R"(<svg[^>]*\bwidth="([0-9.]+)(pt)?"[^>]*\bheight="([0-9.]+)(pt)?")");
    if (!std::regex_search(text, match, svg)) {
        return {0.0, 0.0};
    }
    // Groups 1 and 3 hold the numbers; groups 2 and 4 hold the unit and go unused.
    return {std::stod(match[1]), std::stod(match[3])};
}

TEST(SpectrumCommand, PrintsThePeaksOfAFile) {
    ScratchFolder folder;
    // A 220 Hz fundamental with its second harmonic at half the level pin.
    render(folder, module() + " Pitch=4 Lv1=5 Lv2=2.5", 48000);
    const auto result = cli::runModhost(folder, {"spectrum", "tone.wav", "--peaks"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto lines = result.outLines();
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(R"(tone\.wav, channel 1: 2 peaks, harmonic series on 2(19\.9|20\.0)[0-9] Hz)")))
        << lines[0];
    // Captures the frequency, level and multiple of one row.
    const std::regex row(R"( +([0-9.]+) Hz +(-?[0-9.]+) dBFS +([0-9.]+))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[2], match, row)) << lines[2];
    EXPECT_NEAR(std::stod(match[1]), 220.0, 0.05);
    EXPECT_NEAR(std::stod(match[2]), partialDb(5.0), 0.1);
    // The multiple is printed with three decimals and compared as text.
    EXPECT_EQ(match[3], "1.000");
    ASSERT_TRUE(std::regex_match(lines[3], match, row)) << lines[3];
    EXPECT_NEAR(std::stod(match[1]), 440.0, 0.05);
    EXPECT_NEAR(std::stod(match[2]), partialDb(2.5), 0.1);
    EXPECT_EQ(match[3], "2.000");
    // Text only: no picture unless asked for.
    EXPECT_EQ(folder.workFiles(), std::vector<std::string>{"tone.wav"});
}

TEST(SpectrumCommand, PrintsThePeaksOfEachChannelAsJson) {
    ScratchFolder folder;
    // Two instances, low at Pitch=4 (220 Hz) and high at Pitch=6 (880 Hz), each recorded to its
    // own channel. Rendering two.patch writes two.wav.
    folder.write("two.patch",
                 "instance low " + module() + "\ninstance high " + module() +
                     "\nset low.Pitch = 4\nset low.Lv1 = 5\nset high.Pitch = 6\nset high.Lv1 = "
                     "2.5\nrecord low.Output, high.Output\nduration 1s\n");
    ASSERT_EQ(cli::runModhost(folder, {"render", "two.patch"}).exitStatus, 0);
    const auto result = cli::runModhost(folder, {"spectrum", "two.wav", "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // All whitespace is removed so the regex does not depend on how the JSON is laid out.
    std::string flat = result.out;
    flat.erase(std::remove_if(flat.begin(), flat.end(), [](char c) { return std::isspace(c); }),
               flat.end());
    // A single peak per channel gives series "none" and multiple 1. The four groups are the
    // frequency and level of channel 1, then those of channel 2.
    const std::regex shape(
        R"(\{"file":"two\.wav","sampleRate":48000,"channels":\[)"
        R"(\{"channel":1,"seconds":1\.0+,"frameLength":4096,"series":"none","peaks":\[)"
        R"(\{"frequency":([0-9.]+),"level":(-[0-9.]+),"multiple":1\.0+\}\]\},)"
        R"(\{"channel":2,"seconds":1\.0+,"frameLength":4096,"series":"none","peaks":\[)"
        R"(\{"frequency":([0-9.]+),"level":(-[0-9.]+),"multiple":1\.0+\}\]\}\]\})");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(flat, match, shape)) << result.out;
    EXPECT_NEAR(std::stod(match[1]), 220.0, 0.05);
    EXPECT_NEAR(std::stod(match[2]), partialDb(5.0), 0.1);
    EXPECT_NEAR(std::stod(match[3]), 880.0, 0.05);
    EXPECT_NEAR(std::stod(match[4]), partialDb(2.5), 0.1);

    // With --channel 2 only the second channel appears. The unflattened output is searched here,
    // with its space after the colon.
    const auto one = cli::runModhost(folder, {"spectrum", "two.wav", "--json", "--channel", "2"});
    ASSERT_EQ(one.exitStatus, 0) << one.err;
    EXPECT_EQ(one.out.find("\"channel\": 1"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("\"channel\": 2"), std::string::npos) << one.out;
}

// A channel that stays silent beside one that sounds has no peaks; the file is still drawn.
TEST(SpectrumCommand, ASilentChannelBesideASoundingOneHasNoPeaks) {
    ScratchFolder folder;
    // Switched off from the start, the module renders silence to off.wav.
    const auto result = cli::runModhost(
        folder, {"render", "--chain", module() + " Pitch=5 Lv1=5 Active=Off", "--record",
                 "module.Output", "-o", "off.wav", "--duration", "0.5s"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // half.wav is written directly: stereo, 32-bit float, 48 kHz.
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(folder.file("half.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // Frames are interleaved with the left channel at even indices: 24000 frames, 0.5 s, with a 1
    // kHz sine at 0.25 on the left and zeros on the right.
    std::vector<float> frames(2 * 24000, 0.0f);
    for (std::size_t i = 0; i < 24000; ++i) {
        frames[2 * i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    }
    sf_writef_float(file, frames.data(), 24000);
    sf_close(file);

    const auto both = cli::runModhost(folder, {"spectrum", "half.wav", "--json", "-o", "h.png"});
    ASSERT_EQ(both.exitStatus, 0) << both.err;
    std::string flat = both.out;
    flat.erase(std::remove_if(flat.begin(), flat.end(), [](char c) { return std::isspace(c); }),
               flat.end());
    // The silent right channel still gets its entry, with 0.5 s and an empty peak list.
    EXPECT_NE(
        flat.find(
            R"("channel":2,"seconds":0.500000,"frameLength":4096,"series":"none","peaks":[]})"),
        std::string::npos)
        << both.out;
    // The picture is written even though one channel is silent.
    EXPECT_GT(pngSize(contentOf(folder.file("h.png"))).first, 0u);

    // Asked for alone, the silent channel is refused with exit status 1.
    const auto second = cli::runModhost(folder, {"spectrum", "half.wav", "--channel", "2"});
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_EQ(second.err, "modhost: half.wav, channel 2 is silent: there is no spectrum to show\n");
    // The oscillator switched off renders silence, which is refused alike.
    const auto off = cli::runModhost(folder, {"spectrum", "off.wav", "--peaks"});
    EXPECT_EQ(off.exitStatus, 1);
    EXPECT_EQ(off.err, "modhost: off.wav is silent: there is no spectrum to show\n");
}

struct PictureCase {
    std::vector<std::string> arguments;
    const char* picture;
    const char* said;  // the line that names it
    // The expected picture size, in pixels for PNG and in points for SVG.
    double width;
    double height;
};

TEST(SpectrumCommand, WritesThePictureAsPngOrSvgOfTheSizeAskedFor) {
    // Defaults read from the cases: the picture takes the sound's name with .png and is 1600 by
    // 1000, and two channels make it 1820 high. --size sets both dimensions for either format.
    const PictureCase cases[] = {
        {{"spectrum", "tone.wav"}, "tone.png", "wrote tone.png: spectra of 1 channel", 1600, 1000},
        {{"spectrum", "tone.wav", "-o", "tone.svg", "--log-freq"},
         "tone.svg",
         "wrote tone.svg: spectra of 1 channel",
         1600,
         1000},
        {{"spectrum", "tone.wav", "-o", "small.png", "--size", "800x500", "--range", "80",
          "--frame", "1024"},
         "small.png",
         "wrote small.png: spectra of 1 channel",
         800,
         500},
        {{"spectrum", "tone.wav", "-o", "small.svg", "--size", "640x480", "--max-freq", "2000"},
         "small.svg",
         "wrote small.svg: spectra of 1 channel",
         640,
         480},
        // A render's two channels, a panel each: taller by default.
        {{"render", "--chain", "{module} Pitch=5 Lv1=5", "--record", "module.Output,module.Output",
          "-o", "two.wav", "--spectrum", "two.png"},
         "two.png",
         "wrote two.png: spectra of 2 channels",
         1600,
         1820},
        {{"render", "--chain", "{module} Pitch=5 Lv1=5", "-o", "one.wav", "--spectrum", "one.svg",
          "--size", "1000x700"},
         "one.svg",
         "wrote one.svg: spectra of 1 channel",
         1000,
         700},
    };
    ScratchFolder folder;
    // The sound is switched off at 0.5 s, so the pictures show sound and then silence.
    render(folder, module() + " Pitch=4 Lv1=5 Lv2=2.5 Active=Off@0.5s", 48000);
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.picture);
        std::vector<std::string> arguments;
        for (const auto& argument : c.arguments) {
            // The module path is known only at run time, so the placeholder argument is replaced
            // by exact match.
            arguments.push_back(argument == "{module} Pitch=5 Lv1=5" ? module() + " Pitch=5 Lv1=5"
                                                                     : argument);
        }
        const auto result = cli::runModhost(folder, arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        // Success writes nothing to stderr.
        EXPECT_EQ(result.err, "");
        const auto lines = result.outLines();
        ASSERT_FALSE(lines.empty());
        // The last stdout line names the picture and its channel count.
        EXPECT_EQ(lines.back(), c.said);
        const std::string bytes = contentOf(folder.file(c.picture));
        // The format is chosen by the name: SVG when it contains ".svg".
        if (std::string(c.picture).find(".svg") != std::string::npos) {
            const auto size = svgSize(bytes);
            EXPECT_EQ(size.first, c.width);
            EXPECT_EQ(size.second, c.height);
            EXPECT_NE(bytes.find("</svg>"), std::string::npos);
        } else {
            const auto size = pngSize(bytes);
            EXPECT_EQ(size.first, c.width);
            EXPECT_EQ(size.second, c.height);
        }
    }
    // No temporary file is left beside the pictures.
    for (const auto& name : folder.workFiles()) {
        // A name starting with a dot would be a left-over temporary file.
        EXPECT_NE(name[0], '.') << name;
    }
}

struct BadInputCase {
    const char* what;
    // "{module}" stands for the module path and is replaced before running.
    std::vector<std::string> arguments;
    const char* message;  // the whole line after "modhost: "
};

TEST(SpectrumCommand, BadInputGetsOneLineAndNothingIsWritten) {
    // Each message is a regex for the whole line after the prefix. Where the text comes from the
    // system, as for the empty file, it is matched loosely.
    const BadInputCase cases[] = {
        {"no such file",
         {"spectrum", "missing.wav"},
         R"(cannot read missing\.wav: No such file or directory)"},
        {"an empty file", {"spectrum", "empty.wav"}, R"(cannot read empty\.wav: .+)"},
        {"a file of no samples", {"spectrum", "none.wav"}, R"(none\.wav holds no samples)"},
        {"a silent file",
         {"spectrum", "silent.wav"},
         R"(silent\.wav is silent: there is no spectrum to show)"},
        {"a channel the file lacks",
         {"spectrum", "tone.wav", "--channel", "2"},
         R"(tone\.wav has 1 channel; there is no channel 2)"},
        {"channel 0",
         {"spectrum", "tone.wav", "--channel", "0"},
         R"(tone\.wav has 1 channel; there is no channel 0)"},
        {"a picture in a missing folder",
         {"spectrum", "tone.wav", "-o", "nowhere/tone.png"},
         R"(cannot write nowhere/tone\.png: No such file or directory)"},
        {"a picture that is a folder",
         {"spectrum", "tone.wav", "-o", "folder"},
         R"(cannot write folder: it is a folder)"},
        {"a render's picture in a missing folder",
         {"render", "--chain", "{module}", "-o", "out.wav", "--spectrum", "nowhere/out.png"},
         R"(cannot write nowhere/out\.png: No such file or directory)"},
        {"a range too small", {"spectrum", "tone.wav", "--range", "0"}, R"(--range must be .*)"},
        {"a frame too short", {"spectrum", "tone.wav", "--frame", "8"}, R"(--frame must be .*)"},
        {"two channels in too low a picture",
         {"render", "--chain", "{module}", "--record", "module.Output,module.Output", "-o",
          "out.wav", "--spectrum", "out.png", "--size", "1600x700"},
         R"(cannot draw 2 channels in a picture 700 high: choose one with --channel, or a )"
         R"(taller --size)"},
        {"a size that does not parse",
         {"spectrum", "tone.wav", "--size", "big"},
         R"("big" is not a picture size: .*)"},
    };
    ScratchFolder folder;
    // The tone for the cases that read a valid file: 0.5 s of 440 Hz.
    render(folder, module() + " Pitch=5 Lv1=5", 48000, "0.5s");
    // A zero-byte file, not a sound file at all.
    folder.write("empty.wav", "");
    // A folder named "folder", for the case that names a folder as the picture.
    mkdir(folder.file("folder").c_str(), 0755);
    // Writes a mono 16-bit PCM file of the given number of zero frames at 48 kHz. The ASSERT
    // inside returns only from the lambda.
    const auto writeSound = [&](const char* name, int64_t frames) {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(folder.file(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        const std::vector<short> zeros(static_cast<std::size_t>(frames), 0);
        sf_writef_short(file, zeros.data(), frames);
        sf_close(file);
    };
    // One second of zeros, which is silent; then a valid file of no frames.
    writeSound("silent.wav", 48000);
    writeSound("none.wav", 0);
    // The file list before any case runs; every failing case must leave it unchanged.
    const auto before = folder.workFiles();
    for (const BadInputCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments;
        for (const auto& argument : c.arguments) {
            arguments.push_back(argument == "{module}" ? module() : argument);
        }
        const auto result = cli::runModhost(folder, arguments);
        // Every case fails with exit status 1, one stderr line and nothing on stdout.
        EXPECT_EQ(result.exitStatus, 1);
        const auto lines = result.errLines();
        ASSERT_EQ(lines.size(), 1u) << result.err;
        // regex_match needs the whole line to match, prefix included.
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string("modhost: ") + c.message)))
            << lines[0];
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(folder.workFiles(), before);
    }
}

}  // namespace
