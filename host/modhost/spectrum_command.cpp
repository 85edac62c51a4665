/*
 * Reads a sound file through libsndfile and gives each chosen channel its own SpectrumAnalyser,
 * then runs findPeaks on every finished Spectrum and prints the results as text or JSON, draws a
 * picture, or both. runSpectrum works in a fixed order: it checks the options and the file, claims
 * the picture path, checks that the channels fit the picture height, and only then reads the
 * samples. RenderSpectra follows the same path for a render that arrives block by block. Its
 * constructor claims the file, add takes interleaved blocks, and draw calls finish on each
 * analyser before drawing.
 */
#include "spectrum_command.h"

#include <sndfile.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "modhost_error.h"
#include "spectrum_peaks.h"
#include "text_helpers.h"

namespace modhost {

namespace {

// Same bounds as the analyser's own smallest frame, so --frame cannot go below what
// SpectrumAnalyser accepts.
constexpr int MinimumFrame = SpectrumAnalyser::MinimumFrame;
constexpr int MaximumFrame = 1 << 20;

// The comparisons are written negated so that a NaN range or frequency also fails, because every
// comparison with NaN is false.
PictureSettings pictureSettings(const SpectrumSettings& settings) {
    if (!(settings.rangeDb >= 10.0 && settings.rangeDb <= 300.0)) {
        throw ModhostError("--range must be from 10 to 300 dB");
    }
    PictureSettings picture;
    picture.logFrequency = settings.logFrequency;
    picture.rangeDb = settings.rangeDb;
    if (settings.maxFrequency) {
        if (!(*settings.maxFrequency > 0.0)) {
            throw ModhostError("--max-freq must be above 0 Hz");
        }
        picture.maxFrequency = *settings.maxFrequency;
    }
    if (!settings.size.empty()) {
        int width = 0;
        int height = 0;
        char rest = 0;
        // The trailing %c catches extra text. "800x600" converts 2 fields and passes, "800x600px"
        // converts 3, and "800x" converts 1, so both of those are refused.
        if (std::sscanf(settings.size.c_str(), "%dx%d%c", &width, &height, &rest) != 2 ||
            width < 480 || height < 360 || width > 10000 || height > 10000) {
            throw ModhostError("\"" + settings.size +
                               "\" is not a picture size: WIDTHxHEIGHT, from 480x360 to "
                               "10000x10000");
        }
        picture.width = width;
        picture.height = height;
    }
    return picture;
}

// Without --frame the length depends on the file's sample rate, so this can only run once the file
// is open.
int frameLengthFor(const SpectrumSettings& settings, double sampleRate) {
    if (!settings.frameLength) {
        return defaultFrameLength(sampleRate);
    }
    if (*settings.frameLength < MinimumFrame || *settings.frameLength > MaximumFrame) {
        throw ModhostError("--frame must be from " + std::to_string(MinimumFrame) + " to " +
                           std::to_string(MaximumFrame) + " samples");
    }
    return *settings.frameLength;
}

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

struct ChannelResult {
    int channel;  // from 1
    SpectrumPanel panel;
};

void printPeaks(const std::string& file, const std::vector<ChannelResult>& results) {
    for (const auto& result : results) {
        const PeakList& list = result.panel.peaks;
        std::printf("%s, channel %d: %zu peak%s", file.c_str(), result.channel, list.peaks.size(),
                    list.peaks.size() == 1 ? "" : "s");
        // findPeaks sets a series only when it kept at least two peaks, so front() exists here.
        // Peaks are sorted by frequency, so front() is the lowest.
        if (list.series != PeakSeries::None) {
            std::printf(", %s series on %.2f Hz", describeSeries(list.series),
                        list.peaks.front().frequency);
        }
        std::printf("\n  %12s  %10s  %8s\n", "frequency", "level", "multiple");
        for (const auto& peak : list.peaks) {
            std::printf("  %9.2f Hz  %5.1f dBFS  %8.3f\n", peak.frequency, peak.level,
                        peak.multiple);
        }
    }
}

void printJson(const std::string& file, double sampleRate,
               const std::vector<ChannelResult>& results) {
    std::printf("{\n  \"file\": %s,\n  \"sampleRate\": %.0f,\n  \"channels\": [",
                jsonString(file).c_str(), sampleRate);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& result = results[i];
        const Spectrum& spectrum = result.panel.spectrum;
        const PeakList& list = result.panel.peaks;
        // Each element after the first is preceded by a comma, so the output never carries a
        // trailing comma.
        std::printf(
            "%s\n    {\n      \"channel\": %d,\n      \"seconds\": %.6f,\n"
            "      \"frameLength\": %d,\n      \"series\": \"%s\",\n      \"peaks\": [",
            i == 0 ? "" : ",", result.channel, spectrum.seconds, spectrum.frameLength,
            describeSeries(list.series));
        for (std::size_t p = 0; p < list.peaks.size(); ++p) {
            const auto& peak = list.peaks[p];
            std::printf("%s\n        {\"frequency\": %.3f, \"level\": %.2f, \"multiple\": %.4f",
                        p == 0 ? "" : ",", peak.frequency, peak.level, peak.multiple);
            // A harmonic number is written only for a harmonic series; for other series every
            // harmonic stays 0.
            if (list.series == PeakSeries::Harmonic) {
                std::printf(", \"harmonic\": %d", peak.harmonic);
            }
            std::printf("}");
        }
        // An empty peaks array closes on the same line as "peaks": [], and a filled one closes on
        // its own indented line.
        std::printf("%s]\n    }", list.peaks.empty() ? "" : "\n      ");
    }
    std::printf("\n  ]\n}\n");
}

// Reads the file block by block into one analyser per chosen channel (counted from 1).
std::vector<Spectrum> analyseFile(const SpectrumOptions& options, SNDFILE* sound,
                                  const SF_INFO& info, const std::vector<int>& channels,
                                  int frameLength) {
    // Each analyser is given the file's total frame count, so a sound shorter than one frame is
    // analysed with a shorter frame.
    std::vector<std::unique_ptr<SpectrumAnalyser>> analysers;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        analysers.push_back(
            std::make_unique<SpectrumAnalyser>(info.samplerate, frameLength, info.frames));
    }
    // PCM comes on the same scale as float files: full scale is 1.0.
    sf_command(sound, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    constexpr sf_count_t BlockFrames = 8192;
    // One block holds BlockFrames frames of every channel, interleaved.
    std::vector<float> block(static_cast<std::size_t>(BlockFrames * info.channels));
    double loudest = 0.0;
    sf_count_t done = 0;
    while (done < info.frames) {
        // The last read may return fewer than BlockFrames frames, and only `read` frames are used.
        const sf_count_t read = sf_readf_float(sound, block.data(), BlockFrames);
        if (read <= 0) {
            break;
        }
        for (std::size_t i = 0; i < channels.size(); ++i) {
            // Channels are counted from 1, so channel c starts c-1 floats into the block, and a
            // stride of info.channels then steps from frame to frame.
            const float* first = block.data() + (channels[i] - 1);
            analysers[i]->add(first, static_cast<std::size_t>(read), info.channels);
            for (sf_count_t f = 0; f < read; ++f) {
                const float sample = first[f * info.channels];
                // NaN and infinite samples are left out of the loudness check. The loudest value
                // is shared across all chosen channels, so the file is refused only when every
                // chosen channel is silent.
                if (std::isfinite(sample)) {
                    loudest = std::max<double>(loudest, std::fabs(sample));
                }
            }
        }
        done += read;
    }
    // A read that stops early means the file holds fewer samples than its header claims.
    if (done < info.frames) {
        throw ModhostError("cannot read " + options.file + ": it ends after " +
                           std::to_string(done) + " of " + std::to_string(info.frames) +
                           " samples");
    }
    // A silent channel beside others shows as such; a file with nothing to show is refused.
    if (loudest == 0.0) {
        // The channel is named only when one was chosen from a file with more than one channel.
        throw ModhostError(options.file +
                           (options.channel && info.channels > 1
                                ? ", channel " + std::to_string(*options.channel)
                                : std::string()) +
                           " is silent: there is no spectrum to show");
    }
    std::vector<Spectrum> spectra;
    for (auto& analyser : analysers) {
        spectra.push_back(analyser->finish());
    }
    return spectra;
}

}  // namespace

void addSpectrumOptions(CLI::App& command, SpectrumSettings& settings) {
    command.add_flag("--log-freq", settings.logFrequency, "logarithmic frequency axis");
    command.add_option("--range", settings.rangeDb,
                       "levels shown below the top of the scale, in dB (default 120)");
    command.add_option("--frame", settings.frameLength,
                       "samples per analysis frame (default: a power of two near 0.1 s, 4096 "
                       "at 48 kHz)");
    command.add_option("--max-freq", settings.maxFrequency,
                       "highest frequency shown, in Hz (default: half the sample rate)");
    command.add_option("--size", settings.size,
                       "picture size in pixels, WIDTHxHEIGHT (default 1600 wide, 1000 high for "
                       "one channel)");
}

void runSpectrum(const SpectrumOptions& options) {
    const PictureSettings picture = pictureSettings(options.settings);
    SF_INFO info;
    // sf_open fills this in for reading, and it is zeroed first so that no field holds leftover
    // values.
    std::memset(&info, 0, sizeof info);
    SNDFILE* sound = sf_open(options.file.c_str(), SFM_READ, &info);
    if (sound == nullptr) {
        // errno is saved before access() can overwrite it. When the file is readable, the failure
        // is libsndfile's, so its own message is reported instead.
        const int error = errno;
        throw ModhostError("cannot read " + options.file + ": " +
                           (access(options.file.c_str(), R_OK) != 0 ? std::strerror(error)
                                                                    : sf_strerror(nullptr)));
    }
    // The handle is closed on every way out of this function, including a throw.
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(sound, sf_close);
    if (info.frames <= 0) {
        throw ModhostError(options.file + " holds no samples");
    }
    if (options.channel && (*options.channel < 1 || *options.channel > info.channels)) {
        throw ModhostError(options.file + " has " + std::to_string(info.channels) + " channel" +
                           (info.channels == 1 ? "" : "s") + "; there is no channel " +
                           std::to_string(*options.channel));
    }
    const double rate = info.samplerate;
    const int frameLength = frameLengthFor(options.settings, rate);

    // Claimed before the work, so that a path that cannot be written is refused at once.
    std::optional<PictureFile> file;
    // A picture is drawn when a path is given, or when neither --peaks nor --json was asked for;
    // the default path is the sound's stem with .png.
    if (!options.picture.empty() || !(options.peaks || options.json)) {
        file.emplace(options.picture.empty() ? host::fileStem(options.file) + ".png"
                                             : options.picture);
    }

    std::vector<int> channels;
    for (int c = 1; c <= info.channels; ++c) {
        if (!options.channel || *options.channel == c) {
            channels.push_back(c);
        }
    }
    if (file) {
        // The height is checked only for its throw, so too many channels are refused before the
        // file is read.
        pictureHeight(static_cast<int>(channels.size()), picture);
    }
    std::vector<Spectrum> spectra = analyseFile(options, sound, info, channels, frameLength);
    std::vector<ChannelResult> results;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        ChannelResult result{channels[i], {}};
        result.panel.label = "channel " + std::to_string(channels[i]);
        result.panel.spectrum = std::move(spectra[i]);
        result.panel.peaks = findPeaks(result.panel.spectrum);
        results.push_back(std::move(result));
    }
    // --json takes precedence over --peaks, and only one of the two is printed.
    if (options.json) {
        printJson(options.file, rate, results);
    } else if (options.peaks) {
        printPeaks(options.file, results);
    }
    if (file) {
        std::vector<SpectrumPanel> panels;
        for (auto& result : results) {
            panels.push_back(std::move(result.panel));
        }
        file->draw(host::fileName(options.file), panels, picture);
        // The "wrote" line is left out under --json, so standard output holds the JSON alone.
        if (!options.json) {
            std::printf("wrote %s: spectra of %zu channel%s\n", file->path().c_str(), panels.size(),
                        panels.size() == 1 ? "" : "s");
        }
    }
}

// file is declared before picture and is built first, so the path is claimed before the settings
// are checked. If pictureSettings or pictureHeight throws, PictureFile's destructor removes the
// temporary file.
RenderSpectra::RenderSpectra(const std::string& path, const SpectrumSettings& settings,
                             double sampleRate, int32_t channels, int64_t totalFrames)
    : file(path), picture(pictureSettings(settings)) {
    pictureHeight(channels, picture);
    const int frameLength = frameLengthFor(settings, sampleRate);
    for (int32_t c = 0; c < channels; ++c) {
        analysers.push_back(
            std::make_unique<SpectrumAnalyser>(sampleRate, frameLength, totalFrames));
    }
}

RenderSpectra::~RenderSpectra() = default;

void RenderSpectra::add(const float* interleaved, int32_t frames) {
    const std::size_t channels = analysers.size();
    for (std::size_t c = 0; c < channels; ++c) {
        // Channel c of each interleaved frame starts c floats in, with a stride of the channel
        // count. For example, with two channels channel 1 reads floats 1, 3, 5 and so on.
        analysers[c]->add(interleaved + c, static_cast<std::size_t>(frames), channels);
    }
}

void RenderSpectra::draw(const std::string& title, const std::vector<std::string>& labels,
                         std::FILE* messages) {
    std::vector<SpectrumPanel> panels;
    for (std::size_t c = 0; c < analysers.size(); ++c) {
        SpectrumPanel panel;
        // A channel with no label, because fewer labels than channels were given, is called
        // "channel N", counted from 1.
        panel.label = c < labels.size() ? labels[c] : "channel " + std::to_string(c + 1);
        // finish is called on each analyser here, so the spectra exist only once draw runs.
        panel.spectrum = analysers[c]->finish();
        panel.peaks = findPeaks(panel.spectrum);
        panels.push_back(std::move(panel));
    }
    file.draw(title, panels, picture);
    if (messages != nullptr) {
        std::fprintf(messages, "wrote %s: spectra of %zu channel%s\n", file.path().c_str(),
                     panels.size(), panels.size() == 1 ? "" : "s");
    }
}

}  // namespace modhost
