#include "spectrum_analysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace modhost {

namespace {

constexpr double Pi = 3.14159265358979323846;

double toDb(double power) {
    return power > 0.0 ? std::max(10.0 * std::log10(power), SilenceDb) : SilenceDb;
}

int largestPowerOfTwoUpTo(int64_t limit) {
    int length = 1;
    while (int64_t{length} * 2 <= limit) {
        length *= 2;
    }
    return length;
}

}  // namespace

int defaultFrameLength(double sampleRate) {
    return largestPowerOfTwoUpTo(static_cast<int64_t>(sampleRate * 0.1));
}

double Spectrum::columnLevel(int column) const {
    // Sine amplitudes add as powers; a window's main lobe spans a few bins, whose powers add up
    // to about 1.5 (Hann's noise bandwidth) times the peak bin's, twice that for the padded bins.
    double power = 0.0;
    for (int bin = 0; bin < bins; ++bin) {
        power += std::pow(10.0, at(column, bin) / 10.0);
    }
    return toDb(power / 3.0);
}

struct SpectrumAnalyser::Transform {
    explicit Transform(int size)
        : input(fftw_alloc_real(size)), output(fftw_alloc_complex(size / 2 + 1)) {
        plan = fftw_plan_dft_r2c_1d(size, input, output, FFTW_ESTIMATE);
        std::fill(input, input + size, 0.0);
    }
    ~Transform() {
        fftw_destroy_plan(plan);
        fftw_free(input);
        fftw_free(output);
    }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    double* input;
    fftw_complex* output;
    fftw_plan plan;
};

SpectrumAnalyser::SpectrumAnalyser(double sampleRate, int frameLength, int64_t totalSamples,
                                   int maxColumns)
    : rate(sampleRate), total(totalSamples) {
    frame = totalSamples < frameLength ? largestPowerOfTwoUpTo(totalSamples) : frameLength;
    frame = std::max(frame, MinimumFrame);
    // Three quarters overlap: every sample is seen in four frames, with a Hann window's weight
    // adding up to a constant.
    hop = std::max(frame / 4, 1);
    bins = frame + 1;
    // Frames start every hop, and one more ends with the sound.
    frameCount = total <= frame ? 1 : 1 + (total - frame + hop - 1) / hop;
    columnCount = static_cast<int>(std::min<int64_t>(frameCount, std::max(maxColumns, 1)));
    window.resize(frame);
    double sum = 0.0;
    for (int i = 0; i < frame; ++i) {
        // The periodic Hann window.
        window[i] = 0.5 - 0.5 * std::cos(2.0 * Pi * i / frame);
        sum += window[i];
    }
    // A sine of amplitude A gives |X| = A * sum / 2 at its frequency.
    amplitudeScale = (2.0 / sum) * (2.0 / sum);
    transform = std::make_unique<Transform>(2 * frame);
    powerSum.assign(bins, 0.0);
    columnSum.assign(static_cast<std::size_t>(columnCount) * bins, 0.0);
    columnFrames.assign(columnCount, 0);
    columnFirstStart.assign(columnCount, 0);
    columnLastStart.assign(columnCount, 0);
}

SpectrumAnalyser::~SpectrumAnalyser() = default;

int64_t SpectrumAnalyser::nextStart() const {
    // The last frame ends with the sound rather than reaching past it: a sine cut off inside a
    // frame would spread over the whole spectrum.
    return std::min(framesDone * hop, std::max<int64_t>(total - frame, 0));
}

void SpectrumAnalyser::add(const float* samples, std::size_t count, std::size_t stride) {
    for (std::size_t i = 0; i < count; ++i) {
        const double sample = samples[i * stride];
        // Not-a-number and infinities would spread over every bin of every frame they touch.
        pending.push_back(std::isfinite(sample) ? sample : 0.0);
    }
    received += static_cast<int64_t>(count);
    while (framesDone < frameCount && received >= nextStart() + frame) {
        transformFrame(pending.data() + (nextStart() - bufferStart));
    }
    // Frames never start before the next one's start: what lies before it is done with.
    const auto done = static_cast<std::size_t>(nextStart() - bufferStart);
    if (done > pending.size() / 2) {
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
        bufferStart += static_cast<int64_t>(done);
    }
}

void SpectrumAnalyser::transformFrame(const double* samples) {
    double* input = transform->input;
    for (int i = 0; i < frame; ++i) {
        input[i] = samples[i] * window[i];
    }
    fftw_execute(transform->plan);
    const auto column =
        static_cast<std::size_t>(framesDone * columnCount / std::max<int64_t>(frameCount, 1));
    double* columnPower = columnSum.data() + column * bins;
    const fftw_complex* output = transform->output;
    for (int bin = 0; bin < bins; ++bin) {
        const double power =
            (output[bin][0] * output[bin][0] + output[bin][1] * output[bin][1]) * amplitudeScale;
        powerSum[bin] += power;
        columnPower[bin] += power;
    }
    if (columnFrames[column] == 0) {
        columnFirstStart[column] = nextStart();
    }
    columnLastStart[column] = nextStart();
    ++columnFrames[column];
    ++framesDone;
}

Spectrum SpectrumAnalyser::finish() {
    // A sound shorter than the shortest frame, or one that ended early, padded with silence.
    while (framesDone < frameCount) {
        pending.resize(static_cast<std::size_t>(nextStart() - bufferStart + frame), 0.0);
        transformFrame(pending.data() + (nextStart() - bufferStart));
    }
    Spectrum result;
    result.sampleRate = rate;
    result.frameLength = frame;
    result.bins = bins;
    result.binWidth = rate / (2.0 * frame);
    result.seconds = static_cast<double>(total) / rate;
    result.average.resize(bins);
    for (int bin = 0; bin < bins; ++bin) {
        result.average[bin] = toDb(powerSum[bin] / static_cast<double>(framesDone));
    }
    result.columns = columnCount;
    result.spectrogram.resize(columnSum.size());
    result.columnTimes.resize(columnCount);
    for (int column = 0; column < columnCount; ++column) {
        const int frames = std::max(columnFrames[column], 1);
        for (int bin = 0; bin < bins; ++bin) {
            const std::size_t index = static_cast<std::size_t>(column) * bins + bin;
            result.spectrogram[index] = static_cast<float>(toDb(columnSum[index] / frames));
        }
        // The middle of the column's frames.
        const double start = static_cast<double>(columnFirstStart[column]);
        const double end = static_cast<double>(columnLastStart[column] + frame);
        result.columnTimes[column] = 0.5 * (start + end) / rate;
    }
    return result;
}

}  // namespace modhost
