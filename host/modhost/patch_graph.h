// A patch built against its plug-ins and sound files, in named stages over one numbering of its
// nodes (the sound files as declared, then the instances as declared): load the plug-ins and make
// the instances, open the sound files, resolve the connections, then the settings, put the nodes
// in an order where each runs after all that feed it, and choose what to record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hosted_module.h"
#include "patch.h"
#include "plugin_library.h"
#include "sound_source.h"

namespace modhost {

// An output: a pin of an instance, or a channel (from 0) of a sound file.
struct PinSource {
    int32_t node;
    int32_t pin;
};

// An input that takes the sum of one or more outputs of other nodes.
struct Feed {
    int32_t pin;
    std::vector<PinSource> sources;
};

// An instance of a plug-in (`module`) or a sound file (`sound`).
struct GraphNode {
    std::string name;
    std::unique_ptr<host::HostedModule> module;
    std::unique_ptr<SoundSource> sound;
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
    std::string label;  // "rev.Output", "take.1"
};

class PatchGraph {
  public:
    // Throws ModhostError naming the patch line for the first thing that does not resolve.
    PatchGraph(const Patch& patch, double sampleRate);

    std::vector<GraphNode>& nodes() { return graphNodes; }
    const std::vector<GraphNode>& nodes() const { return graphNodes; }
    const std::vector<int32_t>& order() const { return runOrder; }  // node numbers, in run order
    const std::vector<PinValue>& initialValues() const { return initial; }
    const std::vector<PinValue>& changes() const { return timedChanges; }      // by time
    const std::vector<Origin>& changeOrigins() const { return timedOrigins; }  // of each change
    const std::vector<RecordedOutput>& recorded() const { return outputs; }
    // The frames of the longest sound file at the render's rate; 0 without sound files.
    int64_t soundLength() const;

  private:
    void load(const Patch& patch);
    void openSources(const Patch& patch, double sampleRate);
    void connect(const Patch& patch);
    void applySettings(const Patch& patch, double sampleRate);
    void orderNodes();
    void chooseRecording(const Patch& patch);

    int32_t node(const PinRef& ref, const Origin& origin) const;
    // An explicit pin by name, or for an empty name the first audio pin of that direction.
    int32_t pin(const PinRef& ref, bool output, const Origin& origin) const;
    std::string label(int32_t node, int32_t pin) const;
    bool isAudioOutput(int32_t node, int32_t pin) const;

    std::vector<std::unique_ptr<host::PluginLibrary>> libraries;  // outlive the nodes
    std::vector<GraphNode> graphNodes;
    std::vector<std::string> plugins;  // per node: as the patch names it ("" for sound files)
    std::map<std::string, int32_t> byName;
    std::map<std::pair<int32_t, int32_t>, Origin> connected;  // inputs, by the line connecting
    struct Edge {
        int32_t from;
        int32_t to;
        Origin origin;
    };
    std::vector<Edge> edges;
    std::vector<int32_t> runOrder;
    std::vector<PinValue> initial;
    std::vector<PinValue> timedChanges;
    std::vector<Origin> timedOrigins;
    std::vector<RecordedOutput> outputs;
};

}  // namespace modhost
