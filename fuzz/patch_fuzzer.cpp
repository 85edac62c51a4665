// One patch text per input, read as `modhost render` reads it before rendering: parsed as a patch
// file, then built against the real plug-ins (instances, pin names, values, times, connections,
// loops, sound files); the same text is read as a --chain too. A ModhostError is the answer to bad
// input; a crash, a sanitizer's report or any other exception is a fault.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modhost_error.h"
#include "patch_graph.h"
#include "patch_parser.h"
#include "plugin_library.h"
#include "plugin_lookup.h"

namespace {

// Kept loaded for the whole run, so that building a graph never unloads them.
std::vector<std::unique_ptr<host::PluginLibrary>> keptLoaded;

// The one sound file every input of a patch reads: two channels of 16 frames.
std::string soundFile;

// A patch may name any file; only the two plug-ins (by file or by name) are loaded, any other
// name becomes a path no file answers to, and every sound file is the harness's own. No name is
// left to the search by module name: it asks each library in a child process, which would cost
// most of the harness's time.
void confinePlugins(modhost::Patch& patch) {
    static const std::map<std::string, std::string> allowed{
        {"module", "module"},           {"combverb", "combverb"}, {"module.so", "module.so"},
        {"combverb.so", "combverb.so"}, {"Partiola", "module"},   {"Cloister", "combverb"},
        {"partiola", "module"},         {"CLOISTER", "combverb"}};
    for (auto& instance : patch.instances) {
        const auto file = allowed.find(instance.plugin);
        instance.plugin = file != allowed.end() ? file->second : "/nonexistent/no-such-plugin.so";
    }
    for (auto& input : patch.inputs) {
        input.file = soundFile;
    }
}

void putLittleEndian(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// A 48 kHz 16-bit stereo WAV file of a short ramp.
bool writeSoundFile(const std::string& path) {
    constexpr uint32_t Frames = 16;
    constexpr uint32_t DataBytes = Frames * 2 * 2;
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    putLittleEndian(out, 36 + DataBytes, 4);
    out.write("WAVEfmt ", 8);
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, 1, 2);  // integer samples
    putLittleEndian(out, 2, 2);
    putLittleEndian(out, 48000, 4);
    putLittleEndian(out, 48000 * 4, 4);
    putLittleEndian(out, 4, 2);
    putLittleEndian(out, 16, 2);
    out.write("data", 4);
    putLittleEndian(out, DataBytes, 4);
    for (uint32_t i = 0; i < Frames * 2; ++i) {
        putLittleEndian(out, i * 1500, 2);
    }
    return static_cast<bool>(out);
}

// What `modhost render` checks before it builds the graph.
bool renderable(const modhost::Patch& patch, double& rate) {
    rate = patch.sampleRate.value_or(48000.0);
    if (!(rate >= 1000.0 && rate <= 1000000.0) || rate != std::floor(rate)) {
        return false;
    }
    const int32_t block = patch.blockSize.value_or(256);
    if (block < 1 || block > 65536) {
        return false;
    }
    const int64_t frames = patch.duration.value_or(modhost::PatchTime{2.0, false}).toSamples(rate);
    return frames >= 1;
}

void build(modhost::Patch patch) {
    confinePlugins(patch);
    double rate = 0.0;
    if (renderable(patch, rate)) {
        modhost::PatchGraph graph(patch, rate);
        if (graph.nodes().size() != patch.inputs.size() + patch.instances.size() ||
            graph.recorded().empty()) {
            std::fprintf(stderr, "patch fault: the graph lost an instance or records nothing\n");
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A folder holding only the two plug-ins, so that a search by name loads nothing else.
    char folder[] = "/tmp/patch-fuzzer-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    for (const char* name : {"module.so", "combverb.so"}) {
        const std::string target = std::string(FUZZ_PLUGIN_DIR) + "/" + name;
        const std::string link = std::string(folder) + "/" + name;
        std::string error;
        if (symlink(target.c_str(), link.c_str()) != 0 ||
            !keptLoaded.emplace_back(host::PluginLibrary::load(link, error))) {
            std::fprintf(stderr, "cannot prepare %s: %s\n", link.c_str(), error.c_str());
            std::exit(1);
        }
    }
    soundFile = std::string(folder) + "/take.wav";
    if (!writeSoundFile(soundFile)) {
        std::fprintf(stderr, "cannot write %s\n", soundFile.c_str());
        std::exit(1);
    }
    modhost::setPluginFolder(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        build(modhost::parsePatchText(text, "fuzz.patch"));
    } catch (const modhost::ModhostError&) {
    }
    try {
        build(modhost::parseChain(text, [](const std::string&) { return 2; }));
    } catch (const modhost::ModhostError&) {
    }
    return 0;
}
