// A WAV file written through libsndfile into a temporary file beside the target, renamed onto the
// target only when complete, so that a failed or interrupted render leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

enum class SampleFormat { Float, Pcm16, Pcm24 };

// "float", "pcm16", "pcm24"; throws ModhostError otherwise.
SampleFormat parseSampleFormat(const std::string& text);
const char* describeFormat(SampleFormat format);  // "32-bit float"
int32_t bytesPerSample(SampleFormat format);

class AudioFileWriter {
  public:
    // Creates the temporary file; throws ModhostError when the target cannot be written.
    AudioFileWriter(const std::string& path, int32_t sampleRate, int32_t channels,
                    SampleFormat format);
    ~AudioFileWriter();  // removes the temporary file unless committed
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    void write(const std::vector<float>& interleaved);
    // Completes the file and moves it onto the target.
    void commit();
    // Samples written beyond full scale, which PCM formats clip.
    int64_t clippedSamples() const { return clipped; }

  private:
    void discard();

    std::string target;
    std::string temporary;
    void* file = nullptr;  // SNDFILE*
    int32_t channelCount;
    bool pcm;
    int64_t clipped = 0;
};

}  // namespace modhost
