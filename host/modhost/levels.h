// The level report of each recorded channel: peak, RMS, DC offset and the samples beyond full
// scale (which a PCM file clips), printed after a render as text or JSON.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace modhost {

class LevelMeter {
  public:
    explicit LevelMeter(int32_t channels);
    void add(const float* interleaved, int32_t frames);

    double peak(int32_t channel) const { return channels[channel].peak; }
    double rms(int32_t channel) const;
    double dc(int32_t channel) const;  // the mean sample value
    int64_t beyondFullScale(int32_t channel) const { return channels[channel].beyond; }
    int64_t nonFinite() const { return badSamples; }
    int64_t frames() const { return frameCount; }

  private:
    struct Channel {
        double peak = 0.0;
        double squares = 0.0;
        double sum = 0.0;
        int64_t beyond = 0;
    };
    std::vector<Channel> channels;
    int64_t frameCount = 0;
    int64_t badSamples = 0;
};

// "-6.0 dBFS"; "-inf dBFS" for silence. Full scale is a sample value of 1.0 (10 V).
std::string dbfs(double level);

// What a render reports besides its levels.
struct RenderSummary {
    std::string output;  // empty for --null
    std::string format;  // "32-bit float WAV"
    int32_t sampleRate = 0;
    std::vector<std::string> labels;  // per channel: "hall.Output"
    int64_t clipped = 0;              // samples a PCM file clipped
};

void printLevels(std::FILE* out, const RenderSummary& summary, const LevelMeter& meter);
void printLevelsJson(std::FILE* out, const RenderSummary& summary, const LevelMeter& meter);

}  // namespace modhost
