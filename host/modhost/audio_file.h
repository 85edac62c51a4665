// A sound file written through libsndfile into a temporary file and moved onto its target only
// when complete (or, for a stream, copied into it), so that a failed or interrupted render leaves
// nothing behind and a reader of a pipe gets a file whose header tells its length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "output_target.h"

namespace modhost {

enum class Container { Wav, Rf64, Flac, Ogg, Aiff, Caf };
enum class SampleFormat { Float, Pcm16, Pcm24 };

struct FileFormat {
    Container container = Container::Wav;
    SampleFormat sample = SampleFormat::Float;
};

// The container from the target's extension (.wav, .flac, .ogg, .aiff, .caf; a stream without
// one of them gets WAV) and the sample type from --format ("float", "pcm16", "pcm24", or empty
// for the container's own default). Throws UsageError for what cannot be told or combined.
FileFormat chooseFileFormat(const OutputTarget& target, const std::string& sampleOption);
// WAV counts its data in 32 bits; past that the file is RF64.
bool needsRf64(int64_t dataBytes);
std::string describeFormat(const FileFormat& format);  // "32-bit float WAV"
int32_t bytesPerSample(SampleFormat format);

class AudioFileWriter {
  public:
    // Creates the temporary file; throws ModhostError when the target cannot be written.
    AudioFileWriter(const OutputTarget& target, int32_t sampleRate, int32_t channels,
                    const FileFormat& format);
    ~AudioFileWriter();  // removes the temporary file unless committed
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    void write(const float* interleaved, int32_t frames);
    // Completes the file and moves it onto the target, or copies it into the stream (which a
    // FIFO may wait for, until `interrupted` says so).
    void commit(const std::function<bool()>& interrupted = {});
    // Samples written beyond full scale, which PCM formats clip.
    int64_t clippedSamples() const { return clipped; }

  private:
    void discard();

    OutputTarget target;
    FileFormat format;
    std::string temporary;
    void* file = nullptr;  // SNDFILE*
    int32_t channelCount;
    int64_t clipped = 0;
    std::vector<int32_t> converted;  // PCM samples, rounded, on libsndfile's 32-bit scale
};

}  // namespace modhost
