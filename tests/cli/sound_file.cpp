/*
 * Reads and writes sound files through libsndfile and measures plain float vectors for the tests.
 * readSoundFile fills a SoundFile with interleaved samples, with PCM normalised to the -1..1 float
 * scale. SoundFile::channel pulls one channel's frames back out of the interleaving, so the
 * measures (peak, RMS, mean, zero-crossing frequency) can be applied to a single pin or a time
 * window. writeSoundFile is the reverse path, used to make input files for the tests.
 */
#include "sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cli {

// Returns frames [from, to) of one channel, read through at(); a negative `to`, the default,
// stands for the frame count, so channel(1) is the whole channel and channel(0, 24000, 60037) is
// 36037 frames. A range with from >= to gives an empty vector.
std::vector<float> SoundFile::channel(int index, int64_t from, int64_t to) const {
    if (to < 0) {
        to = frames;
    }
    std::vector<float> picked;
    for (int64_t frame = from; frame < to; ++frame) {
        picked.push_back(at(frame, index));
    }
    return picked;
}

bool writeSoundFile(const std::string& path, int sampleRate, int channels,
                    const std::vector<float>& samples, int format) {
    SF_INFO info;
    // Zeroed first: libsndfile reads the format fields of SF_INFO when writing, and expects them
    // to be zero when opening for reading.
    std::memset(&info, 0, sizeof info);
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    // The frame count is the interleaved length over the channel count; integer division drops any
    // incomplete last frame.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    // The file is closed even when the write fell short, and success needs both a full write and a
    // clean close.
    return sf_close(file) == 0 && written;
}

std::optional<SoundFile> readSoundFile(const std::string& path) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return std::nullopt;
    }
    SoundFile sound;
    sound.sampleRate = info.samplerate;
    sound.channels = info.channels;
    sound.frames = info.frames;
    sound.format = info.format;
    // One float per channel per frame, interleaved as libsndfile delivers them.
    sound.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    // PCM comes back on the -1..1 scale of the float files, which are read as written.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    const sf_count_t read = sf_readf_float(file, sound.samples.data(), info.frames);
    sf_close(file);
    // A short read counts as failure; the file is already closed by then.
    if (read != info.frames) {
        return std::nullopt;
    }
    return sound;
}

double peakOf(const std::vector<float>& samples) {
    double peak = 0.0;
    for (const float sample : samples) {
        // Peak is the largest absolute sample; an empty vector gives 0.
        peak = std::max(peak, std::fabs(static_cast<double>(sample)));
    }
    return peak;
}

double rmsOf(const std::vector<float>& samples) {
    double sum = 0.0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    // An empty vector gives 0 rather than dividing by zero.
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

double meanOf(const std::vector<float>& samples) {
    double sum = 0.0;
    for (const float sample : samples) {
        sum += sample;
    }
    return samples.empty() ? 0.0 : sum / static_cast<double>(samples.size());
}

double toneFrequency(const std::vector<float>& samples, double sampleRate) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double before = samples[i - 1];
        const double now = samples[i];
        // Only rising crossings count, from below zero to zero or above, so each cycle is counted
        // once.
        if (before < 0.0 && now >= 0.0) {
            // Linear interpolation places the crossing between the two samples: before -0.2 at
            // sample 9 and now 0.6 at sample 10 puts it at 9 + 0.2/0.8 = 9.25.
            const double at = static_cast<double>(i - 1) + (-before) / (now - before);
            if (first < 0.0) {
                first = at;
            }
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) {
        return 0.0;
    }
    // There are crossings - 1 whole cycles between the first and last crossing: crossings at 10,
    // 110 and 210 at 48000 Hz give 2 × 48000 / 200 = 480 Hz. With fewer than two there is no span
    // to measure, so 0 is returned.
    return (crossings - 1) * sampleRate / (last - first);
}

}  // namespace cli
