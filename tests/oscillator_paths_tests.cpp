// Partiola's vector paths against its plain rule: the plug-in as shipped and the same sources
// built with the plain rule alone (module_plain, the only build on processors without a vector
// path) must write the same bits for any patch, at any block size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "module_instance.h"
#include "plugin_rig.h"

namespace {

constexpr int32_t Frames = 8192;

// One opened instance of `plugin`, every audio pin on a buffer of its own holding noise in 0 ..
// 1 (levels) or `pitch`, with the enumerated pins set as given.
struct Hosted {
    Hosted(const std::string& plugin, float pitch, int16_t tableSize, int16_t spacing,
           int16_t freqMode) {
        std::string error;
        instance = host::ModuleInstance::create(plugin_test::loadedPlugin(plugin), error);
        if (!instance) {
            throw std::runtime_error(error);
        }
        uint32_t seed = 5;
        for (const auto& pin : instance->describePins()) {
            if (!pin.isAudio()) {
                continue;
            }
            std::vector<float>& buffer = buffers.emplace_back(Frames, 0.0f);
            for (float& sample : buffer) {
                seed = seed * 1664525u + 1013904223u;
                sample = static_cast<float>(seed >> 8) * 0x1p-24f;
            }
            if (pin.name == "Pitch") {
                buffer.assign(Frames, pitch);
            }
            if (pin.name == "Output") {
                output = buffer.data();
            }
            instance->connect(pin.index, buffer.data());
        }
        instance->open();
        instance->setEnum(instance->findPin("Table Size"), tableSize);
        instance->setEnum(instance->findPin("Spacing"), spacing);
        instance->setEnum(instance->findPin("Freq Mode"), freqMode);
    }

    std::unique_ptr<host::ModuleInstance> instance;
    std::vector<std::vector<float>> buffers;
    float* output = nullptr;
};

TEST(OscillatorPaths, VectorPathsWriteTheBitsOfThePlainRule) {
    struct Case {
        float pitch;
        int16_t tableSize, spacing, freqMode;
    };
    const Case cases[] = {{0.5f, 12, 0, 0}, {0.43f, 14, 1, 0}, {0.25f, 5, 0, 1}, {0.7f, 9, 1, 0}};
    const int32_t blocks[] = {1, 15, 16, 17, 64, 1000, 31, 1024, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        Hosted shipped("module", c.pitch, c.tableSize, c.spacing, c.freqMode);
        Hosted plain("module_plain", c.pitch, c.tableSize, c.spacing, c.freqMode);
        int32_t offset = 0;
        for (int32_t call = 0; offset < Frames; ++call) {
            const int32_t frames = std::min(blocks[call % 9], Frames - offset);
            shipped.instance->process(offset, frames);
            plain.instance->process(offset, frames);
            offset += frames;
        }
        EXPECT_TRUE(
            std::any_of(plain.output, plain.output + Frames, [](float s) { return s != 0.0f; }));
        for (int32_t i = 0; i < Frames; ++i) {
            ASSERT_EQ(plugin_test::bitsOf(shipped.output[i]), plugin_test::bitsOf(plain.output[i]))
                << "sample " << i;
        }
    }
}

}  // namespace
