// A whole render in this process, with the allocation hook of `modhost validate` counting: once
// the patch is built and the engine set up, neither the host nor the modules allocate, while the
// modules ask the host to let them sleep, announce their outputs and post events.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "allocation_hook.h"
#include "patch_graph.h"
#include "patch_parser.h"
#include "plugin_paths.h"
#include "render_engine.h"

namespace {

constexpr int32_t Rate = 48000;
constexpr int32_t Block = 64;
constexpr int64_t Length = 48000;

// Two oscillators into the reverb, one of them switched off and on (it sleeps while off), and
// the probe, which posts an event for every pin change it hears; changes all through.
std::string patchText() {
    std::string text = "instance osc " + pluginPath("module") +
                       "\n"
                       "instance quiet " +
                       pluginPath("module") +
                       "\n"
                       "instance hall " +
                       pluginPath("combverb") +
                       "\n"
                       "instance probe " +
                       pluginPath("probe_module") +
                       "\n"
                       "set osc.Pitch = 4\n"
                       "set osc.Lv1 = 5\n"
                       "set quiet.Lv1 = 3\n"
                       "set quiet.Active = Off\n"
                       "connect osc.Output + quiet.Output -> hall.Input\n"
                       "record hall.Output, quiet.Output, probe.Out\n";
    for (int k = 1; k < 40; ++k) {
        const std::string at = "at " + std::to_string(k * 1187 + k % 3) + " samples set ";
        text += at + "osc.Pitch = " + std::to_string(4 + k % 5) + "\n";
        text += at + "probe.Mode = " + (k % 2 == 0 ? "Low" : "High") + "\n";
        text += at + "probe.In = " + std::to_string(k % 7) + "\n";
        if (k % 8 == 0) {
            text += at + "quiet.Active = " + (k % 16 == 0 ? "Off" : "On") + "\n";
        }
    }
    return text;
}

TEST(RenderAllocations, NoneOnceSetUpWhileTheModulesCallTheHost) {
    ASSERT_TRUE(modhost::allocationHookAvailable());
    const modhost::Patch patch = modhost::parsePatchText(patchText(), "allocations.patch");
    modhost::PatchGraph graph(patch, Rate);
    modhost::RenderEngine engine(graph, static_cast<float>(Rate), Block);
    ASSERT_EQ(graph.nodes().size(), 4u);

    std::array<const host::ModuleHost*, 4> hosts{};
    for (std::size_t n = 0; n < hosts.size(); ++n) {
        hosts[n] = &graph.nodes()[n].module->instance();
    }
    const auto count = [&hosts](HostOpcode opcode) {
        int64_t total = 0;
        for (const auto* host : hosts) {
            total += host->requestCount(opcode);
        }
        return total;
    };
    const int64_t sleepsBefore = count(HostOpcode::RequestSleep);
    const int64_t statusesBefore = count(HostOpcode::SendPinStatus);
    const int64_t postsBefore = count(HostOpcode::PostEvent);

    double energy = 0.0;
    int64_t allocations = 0;
    while (engine.sampleTime() < Length) {
        modhost::startCountingAllocations();
        const auto& block = engine.renderBlock(Block);
        allocations += modhost::stopCountingAllocations();
        for (std::size_t i = 0; i < block.size(); i += 3) {
            energy += static_cast<double>(block[i]) * block[i];
        }
    }
    EXPECT_EQ(allocations, 0);

    // The render did what it is here for: sound, and every kind of request, many times over.
    EXPECT_GT(energy, 1.0);
    // Once in each of the three stretches "quiet" is off: asleep, it is not called to ask again.
    EXPECT_EQ(count(HostOpcode::RequestSleep) - sleepsBefore, 3);
    EXPECT_GT(count(HostOpcode::SendPinStatus) - statusesBefore, 39);
    EXPECT_GT(count(HostOpcode::PostEvent) - postsBefore, 70);
    EXPECT_GT(count(HostOpcode::GetSampleClock), 39);
}

}  // namespace
