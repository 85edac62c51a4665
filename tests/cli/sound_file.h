// A written sound file as libsndfile reads it back, with the measures the tests compare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct SoundFile {
    int sampleRate = 0;
    int channels = 0;
    int64_t frames = 0;
    int format = 0;              // libsndfile's SF_FORMAT_* bits
    std::vector<float> samples;  // interleaved

    float at(int64_t frame, int channel = 0) const {
        return samples[static_cast<std::size_t>(frame * channels + channel)];
    }
    std::vector<float> channel(int index, int64_t from = 0, int64_t to = -1) const;
};

// Writes interleaved samples in libsndfile's `format` (SF_FORMAT_WAV | SF_FORMAT_FLOAT ...);
// false when it cannot.
bool writeSoundFile(const std::string& path, int sampleRate, int channels,
                    const std::vector<float>& samples, int format);

// Nullopt when libsndfile cannot open it.
std::optional<SoundFile> readSoundFile(const std::string& path);

double peakOf(const std::vector<float>& samples);
double rmsOf(const std::vector<float>& samples);
double meanOf(const std::vector<float>& samples);
// The frequency of a steady tone: rising zero crossings, placed between samples by linear
// interpolation, counted against the time between the first and the last.
double toneFrequency(const std::vector<float>& samples, double sampleRate);

}  // namespace cli
