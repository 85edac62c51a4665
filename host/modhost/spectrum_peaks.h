// The strongest peaks of an averaged spectrum, placed between bins, and whether they sit on a
// series: integer multiples of the lowest (harmonic), or other clear lines at fixed ratios to it
// (custom, such as Partiola's custom ratios or a chord).
#pragma once

#include <vector>

#include "spectrum_analysis.h"

namespace modhost {

struct SpectrumPeak {
    double frequency = 0.0;  // Hz, refined between bins
    double level = 0.0;      // dBFS of a sine's amplitude
    double multiple = 0.0;   // frequency over the lowest peak's
    int harmonic = 0;        // the nearest whole multiple, when the series is harmonic
};

enum class PeakSeries { None, Harmonic, Custom };
const char* describeSeries(PeakSeries series);  // "harmonic", "custom", "none"

struct PeakList {
    std::vector<SpectrumPeak> peaks;  // by frequency, lowest first
    PeakSeries series = PeakSeries::None;
};

struct PeakSettings {
    int maxPeaks = 16;
    // How far below the strongest peak a peak may lie and still count.
    double rangeDb = 60.0;
};

PeakList findPeaks(const Spectrum& spectrum, const PeakSettings& settings = {});

}  // namespace modhost
