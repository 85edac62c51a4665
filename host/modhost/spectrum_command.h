// `modhost spectrum FILE`: the spectrogram and averaged spectrum of a sound file as a picture, and
// its strongest peaks as text or JSON; and the same picture of a render's recorded channels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spectrum_analysis.h"
#include "spectrum_picture.h"

namespace CLI {
class App;
}

namespace modhost {

// The options `spectrum` and `render --spectrum` share.
struct SpectrumSettings {
    bool logFrequency = false;
    double rangeDb = 120.0;
    std::optional<int> frameLength;
    std::optional<double> maxFrequency;
    std::string size;  // "1600x1000"
};
void addSpectrumOptions(CLI::App& command, SpectrumSettings& settings);

struct SpectrumOptions {
    std::string file;
    std::string picture;         // empty: the file's name with .png, unless only text is asked for
    std::optional<int> channel;  // counted from 1; all channels when absent
    bool peaks = false;
    bool json = false;
    SpectrumSettings settings;
};

// Throws ModhostError.
void runSpectrum(const SpectrumOptions& options);

// The spectra of a render's channels, taken block by block as the render goes; the picture file
// is claimed at construction, so that a path that cannot be written stops the render before it
// starts.
class RenderSpectra {
  public:
    RenderSpectra(const std::string& picture, const SpectrumSettings& settings, double sampleRate,
                  int32_t channels, int64_t totalFrames);
    ~RenderSpectra();
    RenderSpectra(const RenderSpectra&) = delete;
    RenderSpectra& operator=(const RenderSpectra&) = delete;

    void add(const float* interleaved, int32_t frames);  // frames of every channel, interleaved
    // One panel per channel, labelled in order; says where the picture went on `messages` unless
    // that is null.
    void draw(const std::string& title, const std::vector<std::string>& labels,
              std::FILE* messages);

  private:
    PictureFile file;
    PictureSettings picture;
    std::vector<std::unique_ptr<SpectrumAnalyser>> analysers;
};

}  // namespace modhost
