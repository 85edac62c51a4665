#include "spectrum_peaks.h"

#include <algorithm>
#include <cmath>

namespace modhost {

namespace {

// In the bins of the transform, which lie half a frame bin apart (the frame is zero-padded).
constexpr double BinsPerFrameBin = 2.0;

// A Hann window spreads a sine over a main lobe of two frame bins either side, then side lobes
// that start 31.5 dB down and fall by 18 dB an octave. A local maximum under that skirt of a
// stronger peak is the window's doing, not a line of the sound.
bool underSkirt(const SpectrumPeak& candidate, const SpectrumPeak& stronger, double binWidth) {
    const double distance =
        std::fabs(candidate.frequency - stronger.frequency) / (binWidth * BinsPerFrameBin);
    if (distance <= 2.0) {
        return true;
    }
    const double skirt = stronger.level - 31.5 - 60.0 * std::log10(distance / 2.5);
    return candidate.level < skirt + 6.0;
}

// A clear line stands well above the lowest level within four frame bins on both sides.
bool isLine(const std::vector<double>& levels, int bin) {
    const int reach = static_cast<int>(4 * BinsPerFrameBin);
    const int last = static_cast<int>(levels.size()) - 1;
    const auto lowest = [&](int from, int to) {
        return *std::min_element(levels.begin() + std::clamp(from, 0, last),
                                 levels.begin() + std::clamp(to, 0, last) + 1);
    };
    const double below = lowest(bin - reach, bin);
    const double above = lowest(bin, bin + reach);
    return levels[bin] - std::max(below, above) >= 20.0;
}

}  // namespace

const char* describeSeries(PeakSeries series) {
    switch (series) {
        case PeakSeries::Harmonic:
            return "harmonic";
        case PeakSeries::Custom:
            return "custom";
        case PeakSeries::None:
            break;
    }
    return "none";
}

PeakList findPeaks(const Spectrum& spectrum, const PeakSettings& settings) {
    const std::vector<double>& levels = spectrum.average;
    struct Candidate {
        SpectrumPeak peak;
        bool line;
    };
    std::vector<Candidate> candidates;
    for (int bin = 1; bin + 1 < spectrum.bins; ++bin) {
        const double before = levels[bin - 1];
        const double here = levels[bin];
        const double after = levels[bin + 1];
        if (!(here > before && here >= after) || here <= SilenceDb) {
            continue;
        }
        // The parabola through the three levels in dB: its vertex is the peak.
        const double curvature = before - 2.0 * here + after;
        const double offset =
            curvature < 0.0 ? std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;
        SpectrumPeak peak;
        peak.frequency = spectrum.frequencyOf(bin + offset);
        peak.level = here - 0.25 * (before - after) * offset;
        candidates.push_back({peak, isLine(levels, bin)});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.peak.level > b.peak.level; });

    PeakList result;
    bool allLines = true;
    for (const auto& candidate : candidates) {
        if (static_cast<int>(result.peaks.size()) >= settings.maxPeaks) {
            break;
        }
        if (candidate.peak.level < candidates.front().peak.level - settings.rangeDb) {
            break;
        }
        const bool masked =
            std::any_of(result.peaks.begin(), result.peaks.end(), [&](const SpectrumPeak& kept) {
                return underSkirt(candidate.peak, kept, spectrum.binWidth);
            });
        if (!masked) {
            result.peaks.push_back(candidate.peak);
            allLines = allLines && candidate.line;
        }
    }
    std::sort(
        result.peaks.begin(), result.peaks.end(),
        [](const SpectrumPeak& a, const SpectrumPeak& b) { return a.frequency < b.frequency; });
    if (result.peaks.empty()) {
        return result;
    }

    const double lowest = result.peaks.front().frequency;
    bool whole = true;
    for (auto& peak : result.peaks) {
        peak.multiple = lowest > 0.0 ? peak.frequency / lowest : 0.0;
        const double nearest = std::round(peak.multiple);
        whole = whole && nearest >= 1.0 && std::fabs(peak.multiple - nearest) <= 0.01;
    }
    if (result.peaks.size() >= 2 && whole) {
        result.series = PeakSeries::Harmonic;
        for (auto& peak : result.peaks) {
            peak.harmonic = static_cast<int>(std::round(peak.multiple));
        }
    } else if (result.peaks.size() >= 2 && allLines) {
        result.series = PeakSeries::Custom;
    }
    return result;
}

}  // namespace modhost
