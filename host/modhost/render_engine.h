// Runs a patch graph block by block, the host's part as the interface has it: rate and block size
// before Open, pin values written before their PinStatusEvent, a block split where a change falls
// (bufferOffset), GetSampleClock answered with the time of the call's first sample, output
// statuses passed on to the inputs they feed, and a sleeping instance left unprocessed until one
// of its pins changes, its outputs reading as silence meanwhile. It hears the modules through the
// lean host's hooks and, once set up, allocates nothing while it renders.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "patch_graph.h"

namespace modhost {

class RenderEngine {
  public:
    // Prepares and opens every node of the graph: the patch's starting values are written before
    // Open and announced with a OneOff status right after it, at sample time 0.
    RenderEngine(PatchGraph& graph, float sampleRate, int32_t blockSize);
    // Leaves the modules without a listener: they may still call the host when they close.
    ~RenderEngine();
    RenderEngine(const RenderEngine&) = delete;
    RenderEngine& operator=(const RenderEngine&) = delete;

    // Renders the next `frames` samples (at most the block size) of every node and returns the
    // recorded outputs interleaved, one channel per recorded output.
    const std::vector<float>& renderBlock(int32_t frames);
    int64_t sampleTime() const { return now; }
    int32_t channels() const { return static_cast<int32_t>(graph.recorded().size()); }

  private:
    struct PendingStatus {
        int32_t pin;
        int32_t status;
        int32_t time;
    };
    // Where an output's statuses go: the input `pin` of node `node`.
    struct Route {
        int32_t outputPin;
        int32_t node;
        int32_t pin;
    };
    // What a node's module sends, heard while it is sent; nothing here allocates.
    struct NodeHooks : host::HostListener {
        RenderEngine* engine = nullptr;
        int32_t node = 0;
        void onPinStatus(int32_t pin, int32_t status, int32_t time) override;
        void onSleepRequest() override;
    };
    struct NodeState {
        NodeHooks hooks;
        std::vector<Route> routes;                        // from its outputs
        std::vector<PendingStatus> pending;               // statuses of the outputs that feed it
        std::vector<std::pair<int32_t, int32_t>> asleep;  // ranges of this block left unprocessed
        std::vector<int32_t> refill;  // constant inputs changed within the last block
        bool sleeping = false;        // asked to sleep and no pin changed since
    };

    void runNode(int32_t node, int32_t frames);
    void applyChange(int32_t node, const PinValue& change, int32_t offset);
    // A PinStatusEvent to the node's module, which wakes it.
    void announce(int32_t node, int32_t pin, int32_t status, int32_t time);
    // Passes an output status the node just sent on to the inputs it feeds.
    void forwardStatus(int32_t node, int32_t pin, int32_t status, int32_t time);
    // The node's output over the block, with silence where it slept; adds into `sum`.
    void addOutput(const PinSource& source, float* sum, int32_t frames);

    PatchGraph& graph;
    int32_t blockSize;
    int64_t now = 0;
    std::size_t nextChange = 0;
    std::vector<NodeState> states;  // never resized: the modules hold their hooks' addresses
    std::vector<float> scratch;
    std::vector<const PinValue*> ownChanges;
    std::vector<float> interleaved;
};

}  // namespace modhost
