// `modhost render`: a patch file, a chain or the demo patch, rendered to a WAV file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "spectrum_command.h"

namespace modhost {

struct RenderOptions {
    std::string patchFile;  // empty: the chain, or else the demo patch
    std::string chain;
    std::string output;  // empty: demo.wav, or the patch file's name with .wav
    std::optional<double> sampleRate;
    std::optional<int> blockSize;
    std::string duration;
    std::string format = "float";
    std::vector<std::string> record;
    std::string spectrum;  // a picture of the recorded channels' spectra, when not empty
    SpectrumSettings spectrumSettings;
};

// Prints where the file went and its levels; throws ModhostError.
void runRender(const RenderOptions& options);

}  // namespace modhost
