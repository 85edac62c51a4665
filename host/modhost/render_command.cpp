#include "render_command.h"

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <optional>

#include "audio_file.h"
#include "demo_patch.h"
#include "levels.h"
#include "modhost_error.h"
#include "patch_graph.h"
#include "patch_parser.h"
#include "progress_line.h"
#include "render_engine.h"

namespace modhost {

namespace {

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
    interrupted = 1;
}

// While rendering, Ctrl-C, a hang-up or a termination request stops the render at the next block,
// so that the temporary file is removed instead of left behind.
class InterruptGuard {
  public:
    InterruptGuard() {
        interrupted = 0;
        for (std::size_t i = 0; i < std::size(Signals); ++i) {
            previous[i] = std::signal(Signals[i], onInterrupt);
        }
    }
    ~InterruptGuard() {
        for (std::size_t i = 0; i < std::size(Signals); ++i) {
            std::signal(Signals[i], previous[i]);
        }
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

  private:
    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
    void (*previous[std::size(Signals)])(int);
};

std::string defaultOutput(const RenderOptions& options) {
    if (!options.patchFile.empty()) {
        std::string name = options.patchFile.substr(options.patchFile.find_last_of('/') + 1);
        const auto dot = name.find_last_of('.');
        return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".wav";
    }
    if (!options.chain.empty()) {
        throw ModhostError("render --chain needs an output file (-o FILE)");
    }
    return "demo.wav";
}

std::string patchTitle(const RenderOptions& options) {
    if (!options.patchFile.empty()) {
        return options.patchFile.substr(options.patchFile.find_last_of('/') + 1);
    }
    return options.chain.empty() ? "demo patch" : options.chain;
}

Patch choosePatch(const RenderOptions& options) {
    if (!options.patchFile.empty() && !options.chain.empty()) {
        throw ModhostError("give a patch file or --chain, not both");
    }
    if (!options.patchFile.empty()) {
        return readPatchFile(options.patchFile);
    }
    if (!options.chain.empty()) {
        return parseChain(options.chain);
    }
    return parsePatchText(demoPatchText(), "demo patch");
}

}  // namespace

void runRender(const RenderOptions& options) {
    Patch patch = choosePatch(options);
    const std::string output = options.output.empty() ? defaultOutput(options) : options.output;

    const double rate = options.sampleRate.value_or(patch.sampleRate.value_or(48000.0));
    if (!(rate >= 1000.0 && rate <= 1000000.0) || rate != std::floor(rate)) {
        throw ModhostError("the sample rate must be a whole number of Hz from 1000 to 1000000");
    }
    const int blockSize = options.blockSize.value_or(patch.blockSize.value_or(256));
    if (blockSize < 1 || blockSize > 65536) {
        throw ModhostError("the block size must be from 1 to 65536 samples");
    }
    PatchTime duration = patch.duration.value_or(PatchTime{2.0, false});
    if (!options.duration.empty()) {
        const auto parsed = parseTime(options.duration);
        if (!parsed) {
            throw ModhostError("\"" + options.duration +
                               "\" is not a duration (like 3, 2.5s, 500ms or 96000 samples)");
        }
        duration = *parsed;
    }
    const int64_t totalFrames = duration.toSamples(rate);
    if (totalFrames < 1) {
        throw ModhostError("the duration is shorter than one sample");
    }
    if (totalFrames > INT32_MAX) {
        throw ModhostError("the duration is too long: sample times must fit 32 bits");
    }
    const SampleFormat format = parseSampleFormat(options.format);
    if (!options.record.empty()) {
        patch.records.clear();
        for (const auto& pin : options.record) {
            patch.records.push_back({parsePinRef(pin, "--record"), "--record"});
        }
    }

    PatchGraph graph(patch, rate);
    RenderEngine engine(graph, static_cast<float>(rate), blockSize);
    // A WAV file counts its data in 32 bits.
    const int64_t dataBytes = totalFrames * engine.channels() * bytesPerSample(format);
    if (dataBytes > int64_t{UINT32_MAX} - 4096) {
        throw ModhostError(
            "the render would exceed the 4 GiB a WAV file can hold; shorten the "
            "duration or record fewer pins");
    }
    // From before the temporary file exists until it is complete or removed.
    const InterruptGuard guard;
    std::optional<RenderSpectra> spectra;
    if (!options.spectrum.empty()) {
        spectra.emplace(options.spectrum, options.spectrumSettings, rate, engine.channels(),
                        totalFrames);
    }
    AudioFileWriter writer(output, static_cast<int32_t>(rate), engine.channels(), format);
    LevelMeter meter(engine.channels());
    {
        ProgressLine progress(totalFrames, rate);
        while (engine.sampleTime() < totalFrames) {
            const auto frames = static_cast<int32_t>(
                std::min<int64_t>(blockSize, totalFrames - engine.sampleTime()));
            const auto& block = engine.renderBlock(frames);
            writer.write(block);
            meter.add(block);
            if (spectra) {
                spectra->add(block);
            }
            progress.update(engine.sampleTime());
            if (interrupted) {
                throw ModhostError("interrupted; " + output + " was not written");
            }
        }
    }
    writer.commit();

    const int32_t channels = engine.channels();
    std::printf("wrote %s: %.2f s at %.0f Hz, %d channel%s, %s\n", output.c_str(),
                static_cast<double>(totalFrames) / rate, rate, channels, channels == 1 ? "" : "s",
                describeFormat(format));
    for (int32_t c = 0; c < channels; ++c) {
        std::printf("  %-20s peak %s, RMS %s\n", graph.recorded()[c].label.c_str(),
                    dbfs(meter.peak(c)).c_str(), dbfs(meter.rms(c)).c_str());
    }
    if (writer.clippedSamples() > 0) {
        std::printf("  note: %lld samples beyond full scale (10 V) were clipped\n",
                    static_cast<long long>(writer.clippedSamples()));
    }
    if (meter.nonFinite() > 0) {
        std::printf("  note: %lld samples are not finite (NaN or infinity)\n",
                    static_cast<long long>(meter.nonFinite()));
    }
    if (spectra) {
        std::vector<std::string> labels;
        for (const auto& recorded : graph.recorded()) {
            labels.push_back(recorded.label);
        }
        spectra->draw(patchTitle(options) + ", " + output, labels);
    }
}

}  // namespace modhost
