/*
 * Chooses a container and a sample type from the target's name and --format, and writes sound
 * through libsndfile into a temporary file. The AudioFileWriter constructor creates that file.
 * write takes interleaved float frames and does its own PCM conversion. commit closes the file,
 * patches a float WAV's format chunk, then renames the file onto the target or copies it into a
 * stream. discard, also run by the destructor, removes whatever temporary file is still held.
 */
#include "audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "modhost_error.h"
#include "text_helpers.h"

namespace modhost {

namespace {

// Wav breaks out to the shared return below, which also answers for any value outside the
// enumeration.
const char* containerName(Container container) {
    switch (container) {
        case Container::Rf64:
            return "RF64";
        case Container::Flac:
            return "FLAC";
        case Container::Ogg:
            return "Ogg Vorbis";
        case Container::Aiff:
            return "AIFF";
        case Container::Caf:
            return "CAF";
        case Container::Wav:
            break;
    }
    return "WAV";
}

int libraryFormat(const FileFormat& format) {
    int container = SF_FORMAT_WAV;
    switch (format.container) {
        case Container::Rf64:
            container = SF_FORMAT_RF64;
            break;
        case Container::Flac:
            container = SF_FORMAT_FLAC;
            break;
        case Container::Ogg:
            // Ogg returns before the sample type is read, so format.sample has no effect on
            // Vorbis.
            return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case Container::Aiff:
            container = SF_FORMAT_AIFF;
            break;
        case Container::Caf:
            container = SF_FORMAT_CAF;
            break;
        case Container::Wav:
            break;
    }
    return container | (format.sample == SampleFormat::Pcm16   ? SF_FORMAT_PCM_16
                        : format.sample == SampleFormat::Pcm24 ? SF_FORMAT_PCM_24
                                                               : SF_FORMAT_FLOAT);
}

uint32_t little32(const unsigned char* bytes) {
    // The top byte is widened to unsigned before its shift by 24, so the result never passes
    // through a signed int.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void putLittle32(unsigned char* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// libsndfile writes the format chunk of a float WAV in the 16 bytes of a PCM one, which readers
// such as sox warn about: a format other than PCM carries the size of an extension (0) as well.
// The two bytes come out of the PEAK chunk, which turns into padding, so that the samples stay
// where they are. A header of any other shape is left as it is.
void completeFloatFormatChunk(int descriptor) {
    // Only the first 512 bytes are examined; a data chunk that starts beyond them leaves the file
    // as it is.
    unsigned char header[512];
    const ssize_t length = pread(descriptor, header, sizeof header, 0);
    if (length < 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        return;
    }
    struct Chunk {
        std::size_t at;
        std::size_t size;  // with its 8-byte heading
    };
    std::vector<Chunk> kept;
    std::size_t fmt = 0;
    bool peak = false;
    std::size_t at = 12;
    // Walks the chunks from just past the 12-byte RIFF heading up to data. It remembers where fmt
    // is, whether PEAK exists, and every other chunk, kept in order.
    while (at + 8 <= static_cast<std::size_t>(length) && std::memcmp(header + at, "data", 4) != 0) {
        const std::size_t size = 8 + little32(header + at + 4);
        // An odd size, or a chunk running past the bytes read, stops the patch.
        if (size % 2 != 0 || at + size > static_cast<std::size_t>(length)) {
            return;
        }
        if (std::memcmp(header + at, "fmt ", 4) == 0) {
            fmt = at;
        } else if (std::memcmp(header + at, "PEAK", 4) == 0) {
            peak = true;
        } else {
            kept.push_back({at, size});
        }
        at += size;
    }
    // The patch needs data to have been reached, an fmt of 16 bytes with format tag 3, and a PEAK
    // chunk to give up its bytes. fmt can never be at 0, since the walk starts at 12.
    if (at + 8 > static_cast<std::size_t>(length) || fmt == 0 || !peak ||
        little32(header + fmt + 4) != 16 || header[fmt + 8] != 3 || header[fmt + 9] != 0) {
        return;
    }
    unsigned char rebuilt[sizeof header];
    std::size_t put = 0;
    // Copies fmt's heading and its 16 bytes, sets its size to 18 and appends a zero extension
    // size, so the new fmt takes 26 bytes.
    std::memcpy(rebuilt, header + fmt, 24);
    putLittle32(rebuilt + 4, 18);
    rebuilt[24] = rebuilt[25] = 0;
    put = 26;
    for (const auto& chunk : kept) {
        std::memcpy(rebuilt + put, header + chunk.at, chunk.size);
        put += chunk.size;
    }
    // room covers every byte between the RIFF heading and data; the rebuilt run must fill exactly
    // this much so the samples keep their offset.
    const std::size_t room = at - 12;
    // What is left over must hold at least a JUNK heading. Example: a 24-byte fmt and a 24-byte
    // PEAK give a room of 48; put is 26, and JUNK declares 48 - 26 - 8 = 14 padding bytes.
    if (put + 8 > room) {
        return;
    }
    std::memcpy(rebuilt + put, "JUNK", 4);
    putLittle32(rebuilt + put + 4, static_cast<uint32_t>(room - put - 8));
    std::memset(rebuilt + put + 8, 0, room - put - 8);
    // Overwrites exactly room bytes from offset 12, leaving the RIFF size and the data chunk
    // untouched.
    if (pwrite(descriptor, rebuilt, room, 12) != static_cast<ssize_t>(room)) {
        throw ModhostError("cannot complete the file's header: " +
                           std::string(std::strerror(errno)));
    }
}

}  // namespace

FileFormat chooseFileFormat(const OutputTarget& target, const std::string& sampleOption) {
    FileFormat format;
    // The extension is matched without regard to case. An unrecognised one is accepted only for a
    // stream, which keeps the default WAV.
    const std::string extension = host::lowerCase(host::fileExtension(target.path));
    if (extension == "wav" || extension == "wave") {
        format.container = Container::Wav;
    } else if (extension == "flac") {
        format.container = Container::Flac;
    } else if (extension == "ogg" || extension == "oga") {
        format.container = Container::Ogg;
    } else if (extension == "aiff" || extension == "aif" || extension == "aifc") {
        format.container = Container::Aiff;
    } else if (extension == "caf") {
        format.container = Container::Caf;
    } else if (!target.stream) {
        throw UsageError("cannot tell the format of " + target.shown +
                         " from its name: it should end in .wav, .flac, .ogg, .aiff or .caf");
    }
    if (sampleOption.empty()) {
        // Without --format, FLAC gets 24-bit PCM and every other container gets float.
        format.sample =
            format.container == Container::Flac ? SampleFormat::Pcm24 : SampleFormat::Float;
        return format;
    }
    if (sampleOption == "float") {
        format.sample = SampleFormat::Float;
    } else if (sampleOption == "pcm16") {
        format.sample = SampleFormat::Pcm16;
    } else if (sampleOption == "pcm24") {
        format.sample = SampleFormat::Pcm24;
    } else {
        throw UsageError("unknown format \"" + sampleOption + "\" (float, pcm16 or pcm24)");
    }
    // An explicit type is refused for Ogg, and float is refused for FLAC; both checks run only
    // after the option has parsed.
    if (format.container == Container::Ogg) {
        throw UsageError("--format does not apply to Ogg Vorbis, which is compressed");
    }
    if (format.container == Container::Flac && format.sample == SampleFormat::Float) {
        throw UsageError("FLAC holds no float samples: use --format pcm16 or pcm24");
    }
    return format;
}

bool needsRf64(int64_t dataBytes) {
    // Some room for the header within the 32-bit sizes.
    return dataBytes > int64_t{UINT32_MAX} - 4096;
}

std::string describeFormat(const FileFormat& format) {
    if (format.container == Container::Ogg) {
        return containerName(format.container);
    }
    const char* sample = format.sample == SampleFormat::Pcm16   ? "16-bit PCM"
                         : format.sample == SampleFormat::Pcm24 ? "24-bit PCM"
                                                                : "32-bit float";
    return std::string(sample) + " " + containerName(format.container);
}

int32_t bytesPerSample(SampleFormat format) {
    return format == SampleFormat::Pcm16 ? 2 : format == SampleFormat::Pcm24 ? 3 : 4;
}

AudioFileWriter::AudioFileWriter(const OutputTarget& target, int32_t sampleRate, int32_t channels,
                                 const FileFormat& format)
    : target(target), format(format), channelCount(channels) {
    // A stream gets the file only when complete; until then it waits in the temporary folder.
    std::string pattern =
        target.stream
            ? (std::filesystem::temp_directory_path() / "modhost-XXXXXX").string()
            : host::folderOf(target.path) + "/." + host::fileName(target.path) + ".XXXXXX";
    // mkstemp replaces the X's in pattern in place, so pattern then holds the real name kept in
    // temporary.
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        throw ModhostError("cannot write " + target.shown + ": " + std::strerror(errno));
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
    layout.format = libraryFormat(format);
    // SF_TRUE hands the descriptor to libsndfile, which closes it in sf_close. When the open
    // fails, the descriptor is closed here instead.
    SNDFILE* sound = sf_open_fd(descriptor, SFM_WRITE, &layout, SF_TRUE);
    if (sound == nullptr) {
        // With no handle, sf_strerror gives the error of the failed open.
        const std::string reason = sf_strerror(nullptr);
        close(descriptor);
        discard();
        throw ModhostError("cannot write " + target.shown + " as " + describeFormat(format) + ": " +
                           reason);
    }
    file = sound;
}

AudioFileWriter::~AudioFileWriter() {
    discard();
}

void AudioFileWriter::discard() {
    // Each step clears its own state, so discard can run again, as it does in the destructor after
    // commit.
    if (file != nullptr) {
        sf_close(static_cast<SNDFILE*>(file));
        file = nullptr;
    }
    if (!temporary.empty()) {
        std::remove(temporary.c_str());
        temporary.clear();
    }
}

void AudioFileWriter::write(const float* interleaved, int32_t frames) {
    // count is in samples: 512 stereo frames give 1024.
    const std::size_t count = static_cast<std::size_t>(frames) * channelCount;
    SNDFILE* sound = static_cast<SNDFILE*>(file);
    sf_count_t written = 0;
    // Ogg always takes floats, whatever the sample setting.
    if (format.sample == SampleFormat::Float || format.container == Container::Ogg) {
        written = sf_writef_float(sound, interleaved, frames);
    } else {
        // Rounded to the nearest step and clipped here: libsndfile's own conversion rounds
        // down. Full scale is 1.0 (10 V); NaN becomes 0.
        const double scale = format.sample == SampleFormat::Pcm16 ? 32768.0 : 8388608.0;
        const int shift = format.sample == SampleFormat::Pcm16 ? 16 : 8;
        converted.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            // For Pcm16, 0.5 gives 16384, stored as 16384 * 65536 = 1073741824 on libsndfile's
            // 32-bit scale. 1.0 gives 32768, which is clamped to 32767.
            double step = static_cast<double>(interleaved[i]) * scale;
            // Counts samples strictly beyond 1.0 in magnitude; NaN compares false, so it is not
            // counted.
            clipped += std::fabs(interleaved[i]) > 1.0f;
            step = std::isnan(step) ? 0.0 : std::clamp(std::nearbyint(step), -scale, scale - 1.0);
            converted[i] = static_cast<int32_t>(step) * (1 << shift);
        }
        written = sf_writef_int(sound, converted.data(), frames);
    }
    // A short write throws, and the destructor then removes the temporary file.
    if (written != frames) {
        throw ModhostError("cannot write " + target.shown + ": " + sf_strerror(sound));
    }
}

void AudioFileWriter::commit(const std::function<bool()>& interrupted) {
    SNDFILE* sound = static_cast<SNDFILE*>(file);
    // file is cleared before closing, so discard never closes this handle a second time, even if
    // this call throws.
    file = nullptr;
    if (sf_close(sound) != 0) {
        throw ModhostError("cannot write " + target.shown + ": the file could not be completed");
    }
    // Only float WAV gets the header patch. The file is reopened by name because sf_close already
    // closed libsndfile's descriptor.
    if (format.container == Container::Wav && format.sample == SampleFormat::Float) {
        const int descriptor = open(temporary.c_str(), O_RDWR);
        if (descriptor < 0) {
            throw ModhostError("cannot write " + target.shown + ": " + std::strerror(errno));
        }
        completeFloatFormatChunk(descriptor);
        close(descriptor);
    }
    if (target.stream) {
        copyToStream(temporary, target, interrupted);
        // After the copy, discard removes the temporary file.
        discard();
        return;
    }
    // If the rename fails, temporary still holds the name, and the destructor removes the file.
    if (std::rename(temporary.c_str(), target.path.c_str()) != 0) {
        throw ModhostError("cannot write " + target.shown + ": " + std::strerror(errno));
    }
    // Cleared so that discard and the destructor leave the renamed target in place.
    temporary.clear();
}

}  // namespace modhost
