/*
 * Measures the recorded audio and reports it. LevelMeter takes interleaved blocks through add and
 * keeps a running peak, sum of squares, sum and count beyond full scale for each channel, plus the
 * total frame count. rms and dc divide those sums by the frame count when asked. printLevels and
 * printLevelsJson pair these figures with a RenderSummary's labels and file details, converting
 * levels to decibels with dbfs or jsonDecibels.
 */
#include "levels.h"

#include <cmath>

#include "json_text.h"

namespace modhost {

LevelMeter::LevelMeter(int32_t count) : channels(count) {}

void LevelMeter::add(const float* interleaved, int32_t frames) {
    const std::size_t count = channels.size();
    for (int32_t frame = 0; frame < frames; ++frame) {
        for (std::size_t c = 0; c < count; ++c) {
            // Channels are interleaved: with 2 channels, frame 3 of channel 1 is at index 7.
            const double sample = interleaved[frame * count + c];
            // Non-finite samples are counted but left out of the sums, so peak, RMS and DC stay
            // finite. frameCount still counts their frames as the divisor.
            if (!std::isfinite(sample)) {
                ++badSamples;
                continue;
            }
            Channel& channel = channels[c];
            channel.peak = std::fmax(channel.peak, std::fabs(sample));
            channel.squares += sample * sample;
            channel.sum += sample;
            // The comparison adds 1 or 0; a magnitude above 1.0 is beyond 10 V.
            channel.beyond += std::fabs(sample) > 1.0;
        }
    }
    frameCount += frames;
}

// RMS is the square root of the mean square: a constant 0.5 gives 0.5, which is -6.0 dBFS.
double LevelMeter::rms(int32_t channel) const {
    return frameCount == 0 ? 0.0
                           : std::sqrt(channels[channel].squares / static_cast<double>(frameCount));
}

double LevelMeter::dc(int32_t channel) const {
    return frameCount == 0 ? 0.0 : channels[channel].sum / static_cast<double>(frameCount);
}

// The level is in amplitude terms, 20·log10: 1.0 gives 0.0 dBFS and 0.5 gives -6.0 dBFS. Zero, or
// any negative value, prints as -inf.
std::string dbfs(double level) {
    if (level <= 0.0) {
        return "-inf dBFS";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(level));
    return text;
}

namespace {

// A level in dBFS, or null for silence (JSON has no infinity).
std::string jsonDecibels(double level) {
    if (level <= 0.0) {
        return "null";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 20.0 * std::log10(level));
    return text;
}

}  // namespace

void printLevels(std::FILE* out, const RenderSummary& summary, const LevelMeter& meter) {
    const auto channels = static_cast<int32_t>(summary.labels.size());
    // The duration comes from the frames the meter saw: 216000 frames at 48000 Hz is 4.50 s.
    const double seconds = static_cast<double>(meter.frames()) / summary.sampleRate;
    if (summary.output.empty()) {
        std::fprintf(out, "rendered %.2f s at %d Hz, %d channel%s (no file written)\n", seconds,
                     summary.sampleRate, channels, channels == 1 ? "" : "s");
    } else {
        std::fprintf(out, "wrote %s: %.2f s at %d Hz, %d channel%s, %s\n", summary.output.c_str(),
                     seconds, summary.sampleRate, channels, channels == 1 ? "" : "s",
                     summary.format.c_str());
    }
    for (int32_t c = 0; c < channels; ++c) {
        std::fprintf(out, "  %-20s peak %s, RMS %s, DC %+.6f, %lld beyond full scale\n",
                     summary.labels[c].c_str(), dbfs(meter.peak(c)).c_str(),
                     dbfs(meter.rms(c)).c_str(), meter.dc(c),
                     static_cast<long long>(meter.beyondFullScale(c)));
    }
    if (summary.clipped > 0) {
        std::fprintf(out, "  note: %lld samples beyond full scale (10 V) were clipped\n",
                     static_cast<long long>(summary.clipped));
    }
    if (meter.nonFinite() > 0) {
        std::fprintf(out, "  note: %lld samples are not finite (NaN or infinity)\n",
                     static_cast<long long>(meter.nonFinite()));
    }
}

void printLevelsJson(std::FILE* out, const RenderSummary& summary, const LevelMeter& meter) {
    // With no file written, both output and format are null.
    std::fprintf(out, "{\"output\": %s, ",
                 summary.output.empty() ? "null" : jsonText(summary.output).c_str());
    std::fprintf(out, "\"format\": %s, ",
                 summary.output.empty() ? "null" : jsonText(summary.format).c_str());
    std::fprintf(out, "\"sample_rate\": %d, \"frames\": %lld, \"seconds\": %.6f, ",
                 summary.sampleRate, static_cast<long long>(meter.frames()),
                 static_cast<double>(meter.frames()) / summary.sampleRate);
    std::fprintf(out, "\"clipped\": %lld, \"non_finite\": %lld, \"channels\": [",
                 static_cast<long long>(summary.clipped),
                 static_cast<long long>(meter.nonFinite()));
    for (std::size_t c = 0; c < summary.labels.size(); ++c) {
        const auto channel = static_cast<int32_t>(c);
        // %.9g keeps enough digits to tell nearby float values apart.
        std::fprintf(out,
                     "%s{\"pin\": %s, \"peak\": %.9g, \"peak_dbfs\": %s, \"rms\": %.9g, "
                     "\"rms_dbfs\": %s, \"dc\": %.9g, \"beyond_full_scale\": %lld}",
                     c == 0 ? "" : ", ", jsonText(summary.labels[c]).c_str(), meter.peak(channel),
                     jsonDecibels(meter.peak(channel)).c_str(), meter.rms(channel),
                     jsonDecibels(meter.rms(channel)).c_str(), meter.dc(channel),
                     static_cast<long long>(meter.beyondFullScale(channel)));
    }
    std::fprintf(out, "]}\n");
}

}  // namespace modhost
