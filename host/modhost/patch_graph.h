// A patch built against its plug-ins: instances made and described, every pin name, value and
// connection resolved, and the instances in an order where each runs after all that feed it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosted_module.h"
#include "patch.h"
#include "plugin_library.h"

namespace modhost {

struct PinSource {
    int32_t node;
    int32_t pin;
};

// An input that takes the sum of one or more outputs of earlier nodes.
struct Feed {
    int32_t pin;
    std::vector<PinSource> sources;
};

struct GraphNode {
    std::string name;
    std::unique_ptr<host::HostedModule> module;
    std::vector<Feed> feeds;
};

// A value for one pin: before Open (time < 0) or announced at a sample time.
struct PinValue {
    int64_t time;
    int32_t node;
    int32_t pin;
    bool isEnum;
    float sample;
    int16_t choice;
};

struct RecordedOutput {
    PinSource source;
    std::string label;  // "rev.Output"
};

class PatchGraph {
  public:
    // Throws ModhostError naming the patch line for the first thing that does not resolve.
    PatchGraph(const Patch& patch, double sampleRate);

    std::vector<GraphNode>& nodes() { return graphNodes; }
    const std::vector<PinValue>& initialValues() const { return initial; }
    const std::vector<PinValue>& changes() const { return timedChanges; }  // by time
    const std::vector<RecordedOutput>& recorded() const { return outputs; }

  private:
    std::vector<std::unique_ptr<host::PluginLibrary>> libraries;  // outlive the nodes
    std::vector<GraphNode> graphNodes;
    std::vector<PinValue> initial;
    std::vector<PinValue> timedChanges;
    std::vector<RecordedOutput> outputs;
};

}  // namespace modhost
