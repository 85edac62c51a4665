/*
 * Loads a whole sound file into per-channel float vectors. openForReading checks the path and
 * header; the constructor reads every frame interleaved in chunks, converts it in one
 * libsamplerate call when the file's rate differs from the requested one, then splits it by
 * channel. readSoundFileHeader opens the file the same way but keeps only its header fields. addTo
 * mixes a stretch of one channel into a buffer, stopping at the end of the data.
 */
#include "sound_source.h"

#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "modhost_error.h"

namespace modhost {

namespace {

SNDFILE* openForReading(const std::string& path, SF_INFO& info) {
    struct stat status;
    // A folder is reported on its own before libsndfile is asked, so the message gives a plain
    // reason.
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        throw ModhostError("cannot read sound file " + path + ": it is a folder");
    }
    // libsndfile reads the format field when opening for reading; zeroed, the format is taken from
    // the file.
    std::memset(&info, 0, sizeof info);
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // With a null handle, sf_strerror reports the failure of the last sf_open.
        throw ModhostError("cannot read sound file " + path + ": " + sf_strerror(nullptr));
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        throw ModhostError("cannot read sound file " + path + ": it has no channels");
    }
    return file;
}

}  // namespace

SoundFileHeader readSoundFileHeader(const std::string& path) {
    SF_INFO info;
    SNDFILE* file = openForReading(path, info);
    sf_close(file);
    return {info.channels, info.samplerate, info.frames};
}

SoundSource::SoundSource(const std::string& path, double sampleRate) : filePath(path) {
    SF_INFO info;
    SNDFILE* file = openForReading(path, info);
    rateOfFile = info.samplerate;
    // PCM arrives on the scale of float files (full scale 1.0); float files as they are.
    std::vector<float> interleaved;
    std::vector<float> chunk(static_cast<std::size_t>(4096) * info.channels);
    sf_count_t got = 0;
    // got counts frames, so only got * channels samples of the last, shorter chunk are kept.
    while ((got = sf_readf_float(file, chunk.data(), 4096)) > 0) {
        interleaved.insert(interleaved.end(), chunk.begin(), chunk.begin() + got * info.channels);
    }
    // The error and its text are taken before sf_close, after which the handle cannot be asked.
    const int error = sf_error(file);
    const std::string reason = sf_strerror(file);
    sf_close(file);
    if (error != SF_ERR_NO_ERROR) {
        throw ModhostError("cannot read sound file " + path + ": " + reason);
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    int64_t frames = static_cast<int64_t>(interleaved.size() / channels);

    // An empty file skips conversion, as there is nothing to hand libsamplerate.
    if (static_cast<double>(info.samplerate) != sampleRate && frames > 0) {
        const double ratio = sampleRate / info.samplerate;
        // Room for the converted length plus 64 frames: a 1000-frame file at 44100 Hz rendered at
        // 48000 Hz gets 1089 + 64 = 1153 frames.
        std::vector<float> output(
            static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio) + 64) *
            channels);
        SRC_DATA data;
        std::memset(&data, 0, sizeof data);
        data.data_in = interleaved.data();
        data.input_frames = static_cast<long>(frames);
        data.data_out = output.data();
        data.output_frames = static_cast<long>(output.size() / channels);
        data.src_ratio = ratio;
        // The whole file goes in one call with end_of_input set, so the converter also flushes its
        // last frames.
        data.end_of_input = 1;
        const int failure = src_simple(&data, SRC_SINC_BEST_QUALITY, info.channels);
        if (failure != 0) {
            throw ModhostError("cannot convert " + path + " to " +
                               std::to_string(static_cast<int64_t>(sampleRate)) +
                               " Hz: " + src_strerror(failure));
        }
        // The frames actually produced, not the room given, become the length.
        frames = data.output_frames_gen;
        output.resize(static_cast<std::size_t>(frames) * channels);
        interleaved.swap(output);
        wasConverted = true;
    }
    length = frames;
    // One vector per channel, so addTo reads a channel contiguously.
    samples.assign(channels, std::vector<float>(static_cast<std::size_t>(frames)));
    for (int64_t frame = 0; frame < frames; ++frame) {
        for (std::size_t c = 0; c < channels; ++c) {
            samples[c][static_cast<std::size_t>(frame)] =
                interleaved[static_cast<std::size_t>(frame) * channels + c];
        }
    }
}

void SoundSource::addTo(int32_t channel, int64_t start, int32_t count, float* sum) const {
    const float* data = samples[channel].data();
    // Stops at length, so frames past the end add nothing and leave sum as it was.
    for (int64_t i = 0; i < count && start + i < length; ++i) {
        sum[i] += data[start + i];
    }
}

}  // namespace modhost
