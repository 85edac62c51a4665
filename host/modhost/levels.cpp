#include "levels.h"

#include <cmath>
#include <cstdio>

namespace modhost {

LevelMeter::LevelMeter(int32_t channels) : peaks(channels, 0.0), squares(channels, 0.0) {}

void LevelMeter::add(const std::vector<float>& interleaved) {
    const std::size_t count = peaks.size();
    for (std::size_t i = 0; i < interleaved.size(); ++i) {
        const double sample = interleaved[i];
        if (!std::isfinite(sample)) {
            ++badSamples;
            continue;
        }
        peaks[i % count] = std::fmax(peaks[i % count], std::fabs(sample));
        squares[i % count] += sample * sample;
    }
    frames += static_cast<int64_t>(interleaved.size() / count);
}

double LevelMeter::rms(int32_t channel) const {
    return frames == 0 ? 0.0 : std::sqrt(squares[channel] / static_cast<double>(frames));
}

std::string dbfs(double level) {
    if (level <= 0.0) {
        return "-inf dBFS";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(level));
    return text;
}

}  // namespace modhost
