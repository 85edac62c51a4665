/*
 * Carries out the render command. It picks the patch (a file, a chain or the demo), applies --set
 * and --record, and settles the rate, block size and length. It then runs a RenderEngine block by
 * block into a Sink, which feeds the file writer, the level meter and the optional spectra alike.
 * Without a duration, a patch with sound-file inputs renders to the files' end and then on until
 * every recorded channel stays silent for QuietSeconds or the tail limit is reached; that closing
 * silence is left out. A signal only sets a flag, which is checked after each block and again
 * while committing. At the end it warns of changes past the end and prints the levels as text or
 * JSON.
 */
#include "render_command.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>

#include "audio_file.h"
#include "demo_patch.h"
#include "levels.h"
#include "modhost_error.h"
#include "output_target.h"
#include "patch_graph.h"
#include "patch_parser.h"
#include "progress_line.h"
#include "render_engine.h"
#include "sound_source.h"
#include "text_helpers.h"

namespace modhost {

namespace {

// volatile sig_atomic_t is the type a signal handler may write, so the loop sees the flag.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
    interrupted = 1;
}

// While rendering, Ctrl-C, a hang-up or a termination request stops the render at the next block,
// so that the temporary file is removed instead of left behind.
class InterruptGuard {
  public:
    // Clears the flag so an earlier interrupt cannot stop this render, and keeps each old handler
    // so the destructor can restore it.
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

// How long every recorded channel must stay exactly zero for the tail to be over.
constexpr double QuietSeconds = 0.1;
// The tail limit when --tail is not given.
constexpr double DefaultTailSeconds = 60.0;

// Only called when neither -o nor -n is given. A patch file gives its stem plus ".wav"; a patch
// from the standard input or a chain cannot name a file, so either one is refused.
std::string defaultOutput(const RenderOptions& options) {
    if (options.patchFile == "-") {
        throw UsageError("a patch from the standard input needs an output (-o FILE, or -n)");
    }
    if (!options.patchFile.empty()) {
        return host::fileStem(options.patchFile) + ".wav";
    }
    if (!options.chain.empty()) {
        throw UsageError("render --chain needs an output (-o FILE, -o - or -n)");
    }
    return "demo.wav";
}

std::string patchTitle(const RenderOptions& options) {
    if (!options.patchFile.empty()) {
        return host::fileName(options.patchFile);
    }
    return options.chain.empty() ? "demo patch" : options.chain;
}

Patch choosePatch(const RenderOptions& options) {
    if (!options.patchFile.empty() && !options.chain.empty()) {
        throw UsageError("give a patch file or --chain, not both");
    }
    if (!options.patchFile.empty()) {
        return readPatchFile(options.patchFile);
    }
    if (!options.chain.empty()) {
        // The channel count comes from the sound file's header; its errors are prefixed so they
        // point at the first chain stage.
        return parseChain(options.chain, [](const std::string& path) {
            try {
                return readSoundFileHeader(path).channels;
            } catch (const ModhostError& error) {
                throw ModhostError("chain stage 1: " + std::string(error.what()));
            }
        });
    }
    return parsePatchText(demoPatchText(), "demo patch");
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splitting keeps empty parts: "a,,b" gives "a", "", "b", and an empty text gives one empty
    // string.
    for (auto comma = text.find(',');; comma = text.find(',', start)) {
        parts.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

// Where a value came from decides how a bad one is reported: an option is a usage error, a
// patch line a bad patch.
[[noreturn]] void badValue(const Origin& origin, const std::string& reason) {
    // A prefix test: an origin starting with "--" is a command-line option.
    if (origin.rfind("--", 0) == 0) {
        throw UsageError(origin + ": " + reason);
    }
    throw ModhostError(origin.empty() ? reason : origin + ": " + reason);
}

struct Timing {
    double rate;
    int32_t blockSize;
    int64_t frames;  // -1: the sound files' length and their tail
    int64_t tailFrames;
};

Timing chooseTiming(const RenderOptions& options, const Patch& patch) {
    // The defaults: 48000 Hz, 256-frame blocks, and -1 frames, meaning a length taken from the
    // sound files.
    Timing timing{48000.0, 256, -1, 0};
    Origin rateOrigin;
    // Rate precedence: --rate, then the patch's own rate, then the first input file's rate, then
    // the default.
    if (options.sampleRate) {
        timing.rate = *options.sampleRate;
        rateOrigin = "--rate";
    } else if (patch.sampleRate) {
        timing.rate = *patch.sampleRate;
        rateOrigin = patch.rateOrigin;
    } else if (!patch.inputs.empty()) {
        try {
            timing.rate = readSoundFileHeader(patch.inputs.front().file).sampleRate;
        } catch (const ModhostError& error) {
            badValue(patch.inputs.front().origin, error.what());
        }
        rateOrigin = patch.inputs.front().origin;
    }
    // Written as a negated range test so that NaN fails as well; 44100.5 fails the whole-number
    // test.
    if (!(timing.rate >= 1000.0 && timing.rate <= 1000000.0) ||
        timing.rate != std::floor(timing.rate)) {
        badValue(rateOrigin, "the sample rate must be a whole number of Hz from 1000 to 1000000");
    }
    if (options.blockSize) {
        if (*options.blockSize < 1 || *options.blockSize > 65536) {
            badValue("--block", "the block size must be from 1 to 65536 samples");
        }
        timing.blockSize = *options.blockSize;
    } else if (patch.blockSize) {
        timing.blockSize = *patch.blockSize;
    }

    std::optional<PatchTime> duration = patch.duration;
    Origin durationOrigin = patch.durationOrigin;
    if (!options.duration.empty()) {
        durationOrigin = "--duration";
        duration = parseTime(options.duration);
        if (!duration) {
            badValue(durationOrigin, "\"" + options.duration +
                                         "\" is not a duration (like 3, 2.5s, 500ms or 96000 "
                                         "samples)");
        }
    }
    // With neither a duration nor input files, the render lasts 2 s, which is 96000 frames at
    // 48000 Hz.
    if (!duration && patch.inputs.empty()) {
        duration = PatchTime{2.0, false};
    }
    if (duration) {
        timing.frames = duration->toSamples(timing.rate);
        // A negative count is how toSamples reports a time that does not fit 32-bit sample times.
        if (timing.frames < 0) {
            badValue(durationOrigin, "the duration " + duration->text() +
                                         " is too long: sample times must fit 32 bits (at most " +
                                         std::to_string(LastSampleTime) + " samples)");
        }
        // A duration of zero, or one that rounds to no frames, ends up here.
        if (timing.frames < 1) {
            badValue(durationOrigin, "the duration is shorter than one sample");
        }
    }
    PatchTime tail{DefaultTailSeconds, false};
    if (!options.tail.empty()) {
        const auto parsed = parseTime(options.tail);
        if (!parsed) {
            badValue("--tail", "\"" + options.tail +
                                   "\" is not a time (like 10, 2.5s, 500ms or 96000 samples)");
        }
        tail = *parsed;
    }
    timing.tailFrames = tail.toSamples(timing.rate);
    // A tail that is too long is capped at the last sample time instead of being refused.
    if (timing.tailFrames < 0) {
        timing.tailFrames = LastSampleTime;
    }
    return timing;
}

// What a render writes and measures: the file (if any), the level meter and the spectra (if
// asked for), fed alike.
class Sink {
  public:
    Sink(std::unique_ptr<AudioFileWriter> writer, int32_t channels, int32_t blockSize)
        : writer(std::move(writer)),
          meter(channels),
          channels(channels),
          zeros(static_cast<std::size_t>(blockSize) * channels, 0.0f) {}

    // Zero or negative frame counts are ignored, so an empty head or an empty run of held silence
    // writes nothing.
    void take(const float* interleaved, int32_t frames) {
        if (frames <= 0) {
            return;
        }
        if (writer) {
            writer->write(interleaved, frames);
        }
        meter.add(interleaved, frames);
        if (spectra) {
            spectra->add(interleaved, frames);
        }
    }
    // Writes zeros in chunks of one block; 600 frames at a 256-frame block go as 256, 256 and 88.
    void takeSilence(int64_t frames) {
        const auto chunk = static_cast<int64_t>(zeros.size() / channels);
        for (; frames > 0; frames -= chunk) {
            take(zeros.data(), static_cast<int32_t>(std::min(frames, chunk)));
        }
    }

    std::unique_ptr<AudioFileWriter> writer;
    LevelMeter meter;
    std::optional<RenderSpectra> spectra;

  private:
    int32_t channels;
    std::vector<float> zeros;
};

// Only an exact 0.0f counts as silence; any nonzero sample, however small, is sound.
bool silentFrame(const float* frame, int32_t channels) {
    for (int32_t c = 0; c < channels; ++c) {
        if (frame[c] != 0.0f) {
            return false;
        }
    }
    return true;
}

}  // namespace

void runRender(const RenderOptions& options) {
    if (options.discard && !options.output.empty()) {
        throw UsageError("give -o or -n, not both");
    }
    // With -n there is no output, so defaultOutput is never asked and a patch from the standard
    // input is accepted.
    const std::string output = options.discard          ? ""
                               : options.output.empty() ? defaultOutput(options)
                                                        : options.output;
    Patch patch = choosePatch(options);
    for (const auto& setting : options.settings) {
        applySetOption(patch, setting);
    }
    // --record replaces every record the patch had.
    if (!options.record.empty()) {
        patch.records.clear();
        for (const auto& pin : splitList(options.record)) {
            patch.records.push_back({parsePinRef(pin, "--record"), "--record"});
        }
    }
    const Timing timing = chooseTiming(options, patch);

    std::optional<OutputTarget> target;
    FileFormat format;
    if (!options.discard) {
        target = resolveOutput(output);
        // The patch file, input sound files and plug-in files are listed so that the output cannot
        // overwrite any of them.
        std::vector<std::string> inputs{patch.file};
        for (const auto& input : patch.inputs) {
            inputs.push_back(input.file);
        }
        for (const auto& instance : patch.instances) {
            inputs.push_back(instance.plugin);
        }
        refuseOverwritingInputs(*target, inputs);
        format = chooseFileFormat(*target, options.format);
    }
    // When the audio goes to the standard output, reports move to standard error; -q drops them.
    std::FILE* messages = options.quiet                      ? nullptr
                          : target && target->standardOutput ? stderr
                                                             : stdout;

    PatchGraph graph(patch, timing.rate);
    for (const auto& node : graph.nodes()) {
        if (node.sound && node.sound->converted() && messages != nullptr) {
            std::fprintf(messages,
                         "converting %s from %d Hz to %.0f Hz (libsamplerate, best "
                         "quality)\n",
                         node.sound->path().c_str(), node.sound->fileRate(), timing.rate);
        }
    }
    RenderEngine engine(graph, static_cast<float>(timing.rate), timing.blockSize);
    const int32_t channels = engine.channels();
    const bool tailed = timing.frames < 0;
    const int64_t soundEnd = graph.soundLength();
    if (tailed && soundEnd > LastSampleTime) {
        throw ModhostError("the sound files are too long: sample times must fit 32 bits");
    }
    // For a tailed render, the limit is the files' end plus the tail: 480000 + 60 s × 48000 =
    // 3360000 frames.
    const int64_t limit =
        tailed ? std::min(soundEnd + timing.tailFrames, LastSampleTime) : timing.frames;
    // The size test uses `limit`, which is an upper bound, so a tailed render that stops early may
    // still be written as RF64.
    if (target && format.container == Container::Wav &&
        needsRf64(limit * channels * bytesPerSample(format.sample))) {
        format.container = Container::Rf64;
    }

    // From before the temporary file exists until it is complete or removed.
    const InterruptGuard guard;
    Sink sink(target ? std::make_unique<AudioFileWriter>(*target, static_cast<int32_t>(timing.rate),
                                                         channels, format)
                     : nullptr,
              channels, timing.blockSize);
    if (!options.spectrum.empty()) {
        sink.spectra.emplace(options.spectrum, options.spectrumSettings, timing.rate, channels,
                             limit);
    }
    {
        ProgressLine progress(limit, timing.rate, !options.quiet);
        // At 48000 Hz this is 4800 frames.
        const auto quiet = static_cast<int64_t>(std::ceil(QuietSeconds * timing.rate));
        int64_t silence = 0;  // silent frames past the sound files' end, not yet written
        bool done = false;
        while (!done && engine.sampleTime() < limit) {
            const int64_t start = engine.sampleTime();
            const auto frames =
                static_cast<int32_t>(std::min<int64_t>(timing.blockSize, limit - start));
            const float* block = engine.renderBlock(frames).data();
            if (!tailed) {
                sink.take(block, frames);
            } else {
                // Past the files' end the render stops once every channel has been exactly
                // zero for a while; that silence is left out of the file.
                const auto head =
                    static_cast<int32_t>(std::clamp<int64_t>(soundEnd - start, 0, frames));
                sink.take(block, head);
                for (int32_t i = head; i < frames && !done; ++i) {
                    if (silentFrame(block + static_cast<std::size_t>(i) * channels, channels)) {
                        // Silent frames are counted and held back, not written; reaching `quiet`
                        // ends the render with them dropped.
                        done = ++silence >= quiet;
                        continue;
                    }
                    // Sound after a pause first writes the held zeros, so pauses inside the tail
                    // are kept.
                    sink.takeSilence(silence);
                    silence = 0;
                    int32_t end = i + 1;
                    // Finds the whole run of non-silent frames and writes it at once; setting `i`
                    // to end-1 makes the loop's ++i land on the first silent frame.
                    while (
                        end < frames &&
                        !silentFrame(block + static_cast<std::size_t>(end) * channels, channels)) {
                        ++end;
                    }
                    sink.take(block + static_cast<std::size_t>(i) * channels, end - i);
                    i = end - 1;
                }
            }
            progress.update(engine.sampleTime());
            // Checked after every block, so the render stops within one block of a signal.
            if (interrupted) {
                throw ModhostError("interrupted; " + (target ? target->shown + " was not written"
                                                             : std::string("nothing was written")));
            }
        }
    }
    // Counts frames actually delivered to the sink, without the dropped closing silence.
    const int64_t rendered = sink.meter.frames();
    for (std::size_t c = 0; c < graph.changes().size(); ++c) {
        if (graph.changes()[c].time >= rendered) {
            std::fprintf(stderr,
                         "modhost: warning: %s: this change at sample %lld comes after the end "
                         "(%lld samples) and has no effect\n",
                         graph.changeOrigins()[c].c_str(),
                         static_cast<long long>(graph.changes()[c].time),
                         static_cast<long long>(rendered));
        }
    }
    if (sink.writer) {
        // commit gets the flag as a callback, so a signal during the final write is seen as well.
        sink.writer->commit([] { return interrupted != 0; });
    }

    RenderSummary summary;
    summary.output = target ? target->shown : "";
    summary.format = describeFormat(format);
    summary.sampleRate = static_cast<int32_t>(timing.rate);
    for (const auto& recorded : graph.recorded()) {
        summary.labels.push_back(recorded.label);
    }
    // Clipping is known only from the writer; with -n it counts as 0.
    summary.clipped = sink.writer ? sink.writer->clippedSamples() : 0;
    if (messages != nullptr) {
        if (options.json) {
            printLevelsJson(messages, summary, sink.meter);
        } else {
            printLevels(messages, summary, sink.meter);
        }
    }
    if (sink.spectra) {
        // After a JSON report, on the standard error, so that the standard output stays JSON.
        sink.spectra->draw(patchTitle(options) + (target ? ", " + target->shown : ""),
                           summary.labels, options.json && messages != nullptr ? stderr : messages);
    }
}

}  // namespace modhost
