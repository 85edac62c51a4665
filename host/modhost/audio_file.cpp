#include "audio_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "modhost_error.h"

namespace modhost {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

}  // namespace

SampleFormat parseSampleFormat(const std::string& text) {
    if (text == "float") {
        return SampleFormat::Float;
    }
    if (text == "pcm16") {
        return SampleFormat::Pcm16;
    }
    if (text == "pcm24") {
        return SampleFormat::Pcm24;
    }
    throw ModhostError("unknown format \"" + text + "\" (float, pcm16 or pcm24)");
}

const char* describeFormat(SampleFormat format) {
    switch (format) {
        case SampleFormat::Pcm16:
            return "16-bit PCM";
        case SampleFormat::Pcm24:
            return "24-bit PCM";
        case SampleFormat::Float:
            break;
    }
    return "32-bit float";
}

int32_t bytesPerSample(SampleFormat format) {
    return format == SampleFormat::Pcm16 ? 2 : format == SampleFormat::Pcm24 ? 3 : 4;
}

AudioFileWriter::AudioFileWriter(const std::string& path, int32_t sampleRate, int32_t channels,
                                 SampleFormat format)
    : target(path), channelCount(channels), pcm(format != SampleFormat::Float) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw ModhostError("cannot write " + path + ": it is a folder");
    }
    std::string pattern = folderOf(path) + "/." + nameOf(path) + ".XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        throw ModhostError("cannot write " + path + ": " + std::strerror(errno));
    }
    temporary = pattern;
    // mkstemp makes the file private; the finished file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);

    SF_INFO layout;
    std::memset(&layout, 0, sizeof layout);
    layout.samplerate = sampleRate;
    layout.channels = channels;
    layout.format = SF_FORMAT_WAV | (format == SampleFormat::Pcm16   ? SF_FORMAT_PCM_16
                                     : format == SampleFormat::Pcm24 ? SF_FORMAT_PCM_24
                                                                     : SF_FORMAT_FLOAT);
    SNDFILE* sound = sf_open_fd(descriptor, SFM_WRITE, &layout, SF_TRUE);
    if (sound == nullptr) {
        const std::string reason = sf_strerror(nullptr);
        close(descriptor);
        discard();
        throw ModhostError("cannot write " + path + ": " + reason);
    }
    if (pcm) {
        sf_command(sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    file = sound;
}

AudioFileWriter::~AudioFileWriter() {
    discard();
}

void AudioFileWriter::discard() {
    if (file != nullptr) {
        sf_close(static_cast<SNDFILE*>(file));
        file = nullptr;
    }
    if (!temporary.empty()) {
        std::remove(temporary.c_str());
        temporary.clear();
    }
}

void AudioFileWriter::write(const std::vector<float>& interleaved) {
    if (pcm) {
        for (const float sample : interleaved) {
            clipped += std::fabs(sample) > 1.0f;
        }
    }
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / channelCount);
    if (sf_writef_float(static_cast<SNDFILE*>(file), interleaved.data(), frames) != frames) {
        throw ModhostError("cannot write " + target + ": " +
                           sf_strerror(static_cast<SNDFILE*>(file)));
    }
}

void AudioFileWriter::commit() {
    SNDFILE* sound = static_cast<SNDFILE*>(file);
    file = nullptr;
    if (sf_close(sound) != 0) {
        throw ModhostError("cannot write " + target + ": the file could not be completed");
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        throw ModhostError("cannot write " + target + ": " + std::strerror(errno));
    }
    temporary.clear();
}

}  // namespace modhost
