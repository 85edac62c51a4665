// `modhost render`: a patch file, a chain or the demo patch, rendered to a sound file, to the
// standard output, or only measured.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "spectrum_command.h"

namespace modhost {

struct RenderOptions {
    std::string patchFile;  // empty: the chain, or else the demo patch; "-": the standard input
    std::string chain;
    std::string output;    // empty: demo.wav, or the patch file's name with .wav; "-": stdout
    bool discard = false;  // --null: render and report the levels only
    std::optional<double> sampleRate;
    std::optional<int> blockSize;
    std::string duration;
    std::string tail;
    std::string format;                 // empty: the output format's own default
    std::string record;                 // comma-separated pins
    std::vector<std::string> settings;  // --set NAME.PIN=VALUE[@TIME]
    bool json = false;
    bool quiet = false;
    std::string spectrum;  // a picture of the recorded channels' spectra, when not empty
    SpectrumSettings spectrumSettings;
};

// Prints where the file went and its levels; throws ModhostError, or UsageError for a mistake in
// the options themselves.
void runRender(const RenderOptions& options);

}  // namespace modhost
