// Peak and RMS level of each recorded channel, for the line printed after a render.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

class LevelMeter {
  public:
    explicit LevelMeter(int32_t channels);
    void add(const std::vector<float>& interleaved);

    double peak(int32_t channel) const { return peaks[channel]; }
    double rms(int32_t channel) const;
    int64_t nonFinite() const { return badSamples; }

  private:
    std::vector<double> peaks;
    std::vector<double> squares;
    int64_t frames = 0;
    int64_t badSamples = 0;
};

// "-6.0 dBFS"; "-inf dBFS" for silence. Full scale is a sample value of 1.0 (10 V).
std::string dbfs(double level);

}  // namespace modhost
