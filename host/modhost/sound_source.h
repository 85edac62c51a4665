// A sound file as a source of a patch: read whole through libsndfile, its samples handed on as
// they are (float, 1.0 = 10 V), converted with libsamplerate when the file's rate is not the
// render's. Past its end it reads as silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

struct SoundFileHeader {
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int64_t frames = 0;
};

// What the file's header says; throws ModhostError when libsndfile cannot read it.
SoundFileHeader readSoundFileHeader(const std::string& path);

class SoundSource {
  public:
    // Reads the file, converted to `sampleRate`; throws ModhostError.
    SoundSource(const std::string& path, double sampleRate);

    const std::string& path() const { return filePath; }
    int32_t channels() const { return static_cast<int32_t>(samples.size()); }
    int64_t frames() const { return length; }  // at the render's rate
    int32_t fileRate() const { return rateOfFile; }
    bool converted() const { return wasConverted; }

    // Adds `count` samples of `channel` from frame `start` into `sum`; past the end, nothing.
    void addTo(int32_t channel, int64_t start, int32_t count, float* sum) const;

  private:
    std::string filePath;
    std::vector<std::vector<float>> samples;  // per channel
    int64_t length = 0;
    int32_t rateOfFile = 0;
    bool wasConverted = false;
};

}  // namespace modhost
