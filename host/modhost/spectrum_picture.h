// The picture of one or more channels' spectra, drawn by PLplot through its Cairo drivers: per
// channel a spectrogram (time across, frequency up, level as colour, with a colour bar) above the
// averaged spectrum with its peaks labelled. PNG, or SVG when the name ends in ".svg".
#pragma once

#include <string>
#include <vector>

#include "spectrum_analysis.h"
#include "spectrum_peaks.h"

namespace modhost {

struct PictureSettings {
    bool logFrequency = false;
    double rangeDb = 120.0;     // levels shown below the top of the scale
    double maxFrequency = 0.0;  // 0: half the sample rate
    int width = 0;              // pixels (SVG: points); 0 for the default
    int height = 0;             // 0: a default that grows with the channels
};

struct SpectrumPanel {
    std::string label;  // "hall.Output", "channel 1"
    Spectrum spectrum;
    PeakList peaks;
};

// The height of a picture of `panels` channels; throws ModhostError when they do not fit.
int pictureHeight(int panels, const PictureSettings& settings);

// The picture file is made under a temporary name beside the target when this is constructed,
// so that a path that cannot be written is refused before any work, and moved onto the target
// only when drawn completely.
class PictureFile {
  public:
    explicit PictureFile(const std::string& path);  // throws ModhostError
    ~PictureFile();                                 // removes the temporary file unless committed
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    const std::string& path() const { return target; }
    bool isSvg() const;
    void draw(const std::string& title, const std::vector<SpectrumPanel>& panels,
              const PictureSettings& settings);

  private:
    std::string target;
    std::string temporary;
};

}  // namespace modhost
