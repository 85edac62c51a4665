// Short-time spectra of one channel: Hann-windowed, overlapping frames transformed by FFTW, kept as
// a spectrogram (time columns of dB levels) and as one spectrum averaged over the whole sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace modhost {

// Levels are dBFS of a sine's amplitude: a full-scale sine (peak 1.0) reads 0 dBFS at its
// frequency. Silence reads this floor instead of minus infinity.
constexpr double SilenceDb = -400.0;

// About 85 ms: a power of two, 4096 samples at 44.1 and 48 kHz, bins of about 12 Hz.
int defaultFrameLength(double sampleRate);

struct Spectrum {
    double sampleRate = 0.0;
    int frameLength = 0;  // samples per windowed frame
    // The transform is twice the frame (zero-padded), so bins lie half a frame bin apart and
    // peaks read more exactly between them.
    int bins = 0;  // from 0 Hz to half the sample rate
    double binWidth = 0.0;
    double seconds = 0.0;         // length of the sound
    std::vector<double> average;  // dBFS per bin, averaged over all frames by power
    int columns = 0;
    std::vector<double> columnTimes;  // centre of each column, in seconds
    std::vector<float> spectrogram;   // dBFS, column after column, `bins` values each

    double frequencyOf(double bin) const { return bin * binWidth; }
    float at(int column, int bin) const {
        return spectrogram[static_cast<std::size_t>(column) * bins + bin];
    }
    // The level of all bins of a column together, in dBFS of a sine's amplitude.
    double columnLevel(int column) const;
};

// Takes the samples of one channel as they come and keeps at most `maxColumns` spectrogram
// columns, each the power average of the frames that fall in it, so that a long sound costs no
// more memory than a short one.
class SpectrumAnalyser {
  public:
    // `totalSamples`: how many samples will come; a sound shorter than one frame is analysed
    // with a frame of the largest power of two that fits it.
    SpectrumAnalyser(double sampleRate, int frameLength, int64_t totalSamples,
                     int maxColumns = 1200);
    ~SpectrumAnalyser();
    SpectrumAnalyser(const SpectrumAnalyser&) = delete;
    SpectrumAnalyser& operator=(const SpectrumAnalyser&) = delete;

    // `count` samples, each `stride` floats after the one before (an interleaved channel).
    void add(const float* samples, std::size_t count, std::size_t stride = 1);
    Spectrum finish();

    // The frame actually used (shortened for a short sound).
    int frameLength() const { return frame; }
    static constexpr int MinimumFrame = 16;

  private:
    void transformFrame(const double* samples);
    int64_t nextStart() const;  // of the next frame, in samples from the start

    struct Transform;
    std::unique_ptr<Transform> transform;
    double rate;
    int frame;
    int hop;
    int bins;
    int64_t total;
    int64_t frameCount;
    int columnCount;
    int64_t framesDone = 0;
    std::vector<double> window;
    double amplitudeScale = 0.0;  // squared, from |X| to a sine's amplitude
    std::vector<double> pending;  // from sample `bufferStart` on
    int64_t bufferStart = 0;
    int64_t received = 0;
    std::vector<double> powerSum;
    std::vector<double> columnSum;
    std::vector<int> columnFrames;
    std::vector<int64_t> columnFirstStart;
    std::vector<int64_t> columnLastStart;
};

}  // namespace modhost
