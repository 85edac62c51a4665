/*
 * Builds a runnable graph from a parsed Patch. The constructor loads each distinct plug-in once,
 * creates one HostedModule per declared instance, and resolves connections into Feeds. It turns
 * settings into PinValues split into start values and timed changes, then places the nodes in a
 * run order where every node follows its sources. Indices start as those of declaration and are
 * then remapped to run positions, so the nodes, feeds, values and recorded outputs exposed
 * afterwards all index the run order. A failure throws ModhostError, prefixed by the patch line
 * where there is one.
 */
#include "patch_graph.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "modhost_error.h"
#include "plugin_lookup.h"
#include "text_helpers.h"

namespace modhost {

namespace {

[[noreturn]] void fail(const Origin& origin, const std::string& reason) {
    throw ModhostError(origin + ": " + reason);
}

using host::endsWith;
using host::quoted;

std::string choiceList(const host::PinInfo& pin) {
    std::string list;
    for (const auto& choice : pin.choices) {
        list += (list.empty() ? "" : ", ") + choice.label;
    }
    return list;
}

// Volts ("5", "5V", "-2.5 V") or a raw sample value ("0.5 raw"), as a sample value.
std::optional<double> parseAudioValue(std::string text) {
    // Volts map to samples at one tenth: "5V" drops its unit and gives 0.5, and "3" gives 0.3,
    // while a value ending in raw keeps a scale of 1.
    double scale = 0.1;
    if (endsWith(text, "raw")) {
        text.resize(text.size() - 3);
        scale = 1.0;
    } else if (endsWith(text, "V") || endsWith(text, "v")) {
        text.resize(text.size() - 1);
    }
    const auto number = host::parseNumber(text);
    if (!number) {
        return std::nullopt;
    }
    return *number * scale;
}

// Looks up patch names while the graph is built. byName maps an instance name to its index in
// declaration order, which is also its index in nodes until the run order is applied.
struct Resolver {
    const Patch& patch;
    std::vector<GraphNode>& nodes;
    std::map<std::string, int32_t> byName;

    int32_t node(const PinRef& ref, const Origin& origin) const {
        const auto found = byName.find(ref.instance);
        if (found == byName.end()) {
            fail(origin, "no instance " + quoted(ref.instance) + " in the patch");
        }
        return found->second;
    }

    // An explicit pin by name, or for an empty name the first audio pin of that direction.
    int32_t pin(const PinRef& ref, bool output, const Origin& origin) const {
        const host::HostedModule& module = *nodes[node(ref, origin)].module;
        if (ref.pin.empty()) {
            for (const auto& info : module.pins()) {
                if (info.isAudio() && info.isOutput() == output) {
                    return info.index;
                }
            }
            fail(origin, ref.instance + " has no audio " + (output ? "output" : "input"));
        }
        // findPin gives a negative index for an unknown name; the message points the user to
        // modhost info with the plug-in as the patch wrote it.
        const int32_t index = module.instance().findPin(ref.pin);
        if (index < 0) {
            fail(origin, ref.instance + " has no pin " + quoted(ref.pin) + " (modhost info " +
                             patch.instances[node(ref, origin)].plugin + " lists its pins)");
        }
        return index;
    }

    std::string label(const PinRef& ref, int32_t pinIndex, const Origin& origin) const {
        return ref.instance + "." + nodes[node(ref, origin)].module->pins()[pinIndex].name;
    }
};

// The nodes left unplaced wait on a loop; those that only hang below one are dropped from the
// message, so that it names the nodes that feed each other.
std::string loopMembers(const std::vector<GraphNode>& nodes, const std::vector<bool>& placed) {
    // Every unplaced node starts as a loop member, and passes repeat until nothing changes, each
    // dropping a node that feeds no node still marked. Example: a and b feed each other and b also
    // feeds c; c feeds nothing marked and is dropped, leaving a and b. A node that feeds itself
    // stays marked.
    std::vector<bool> onLoop(nodes.size());
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        onLoop[n] = !placed[n];
    }
    bool dropped = true;
    while (dropped) {
        dropped = false;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            bool feedsLoop = false;
            for (std::size_t m = 0; m < nodes.size() && onLoop[n] && !feedsLoop; ++m) {
                for (const auto& feed : nodes[m].feeds) {
                    for (const auto& source : feed.sources) {
                        feedsLoop =
                            feedsLoop || (onLoop[m] && source.node == static_cast<int32_t>(n));
                    }
                }
            }
            if (onLoop[n] && !feedsLoop) {
                onLoop[n] = false;
                dropped = true;
            }
        }
    }
    std::string members;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (onLoop[n]) {
            members += (members.empty() ? "" : ", ") + nodes[n].name;
        }
    }
    return members;
}

}  // namespace

PatchGraph::PatchGraph(const Patch& patch, double sampleRate) {
    std::vector<GraphNode> declared;
    Resolver resolve{patch, declared, {}};
    // Keyed by the plug-in text as written, so instances naming the same plug-in share one
    // library, which their HostedModules are built on.
    std::map<std::string, const host::PluginLibrary*> loaded;
    for (const auto& decl : patch.instances) {
        if (resolve.byName.count(decl.name) != 0) {
            fail(decl.origin, "instance " + quoted(decl.name) + " is declared twice");
        }
        auto found = loaded.find(decl.plugin);
        if (found == loaded.end()) {
            try {
                libraries.push_back(loadPlugin(decl.plugin));
            } catch (const ModhostError& error) {
                // A load failure is rethrown with the instance's line in front of loadPlugin's
                // message.
                fail(decl.origin, error.what());
            }
            found = loaded.emplace(decl.plugin, libraries.back().get()).first;
        }
        resolve.byName[decl.name] = static_cast<int32_t>(declared.size());
        declared.push_back({decl.name, std::make_unique<host::HostedModule>(*found->second), {}});
    }

    // Connections: each input at most once, always from an audio output to an audio input.
    std::map<std::pair<int32_t, int32_t>, Origin> connected;
    for (const auto& connection : patch.connections) {
        const Origin& origin = connection.origin;
        const int32_t target = resolve.node(connection.target, origin);
        // Resolved as an input, so the empty pin name of a chain picks the node's first audio
        // input.
        const int32_t targetPin = resolve.pin(connection.target, false, origin);
        const auto& targetInfo = declared[target].module->pins()[targetPin];
        const std::string targetLabel = resolve.label(connection.target, targetPin, origin);
        if (!targetInfo.isAudio() || targetInfo.isOutput()) {
            fail(origin, targetLabel + " is not an audio input");
        }
        // The map is keyed by node and pin. A failed emplace means the input already has a wire,
        // and the kept origin names the first line.
        const auto [previous, fresh] = connected.emplace(std::make_pair(target, targetPin), origin);
        if (!fresh) {
            fail(origin, targetLabel + " is connected twice (first at " + previous->second + ")");
        }
        // Several sources in one connection become one Feed whose outputs are summed into the
        // input; each source must be an audio output.
        Feed feed{targetPin, {}};
        for (const auto& source : connection.sources) {
            const int32_t from = resolve.node(source, origin);
            const int32_t fromPin = resolve.pin(source, true, origin);
            const auto& info = declared[from].module->pins()[fromPin];
            if (!info.isAudio() || !info.isOutput()) {
                fail(origin, resolve.label(source, fromPin, origin) + " is not an audio output");
            }
            feed.sources.push_back({from, fromPin});
        }
        declared[target].feeds.push_back(std::move(feed));
    }

    for (const auto& setting : patch.settings) {
        const Origin& origin = setting.origin;
        const int32_t node = resolve.node(setting.pin, origin);
        const int32_t pin = resolve.pin(setting.pin, false, origin);
        const auto& info = declared[node].module->pins()[pin];
        const std::string label = resolve.label(setting.pin, pin, origin);
        // A setting without a time gets time -1 and becomes a start value. A timed one gets its
        // sample, e.g. 1.5 s at 48000 Hz gives 72000.
        PinValue value{setting.time ? setting.time->toSamples(sampleRate) : -1,
                       node,
                       pin,
                       info.isEnum(),
                       0.0f,
                       0};
        if (info.isOutput()) {
            fail(origin, label + " is an output; only inputs take values");
        }
        // A wired input is refused, and the message names the line of its connection.
        const auto wire = connected.find({node, pin});
        if (wire != connected.end()) {
            fail(origin, label + " is connected (at " + wire->second + ") and cannot be set");
        }
        // Choice pins match the value against the choice labels and store that choice's numeric
        // value; audio pins store a float sample.
        if (info.isEnum()) {
            const auto* choice = host::findChoiceByLabel(info.choices, setting.value);
            if (choice == nullptr) {
                fail(origin, quoted(setting.value) + " is not a choice of " + label +
                                 " (choices: " + choiceList(info) + ")");
            }
            value.choice = static_cast<int16_t>(choice->value);
        } else if (info.isAudio()) {
            const auto sample = parseAudioValue(setting.value);
            if (!sample) {
                fail(origin, label + ": " + quoted(setting.value) +
                                 " is not a value (volts like 5 or 5V, or a sample value like "
                                 "0.5 raw)");
            }
            // Beyond the float range the module would be handed an infinity.
            if (!std::isfinite(static_cast<float>(*sample))) {
                fail(origin, label + ": " + quoted(setting.value) +
                                 " is beyond the range of a sample value");
            }
            // For example, 1e40 volts is 1e39 as a double but infinite as a float, so it was
            // refused above.
            value.sample = static_cast<float>(*sample);
        } else {
            fail(origin, label + " has data type " + std::to_string(info.dataType) +
                             ", which modhost cannot set");
        }
        (value.time < 0 ? initial : timedChanges).push_back(value);
    }

    // Run order: each node after every node that feeds it, else in the order declared.
    std::vector<int32_t> order;
    std::vector<bool> placed(declared.size(), false);
    // Each pass places the first ready node in declaration order and starts over, so independent
    // nodes keep the order written. A node is ready when all its sources are placed and none of
    // them is the node itself. Example: rev is declared before osc, and osc feeds rev; the first
    // pass places osc and the next places rev, giving order [1, 0].
    while (order.size() < declared.size()) {
        bool progress = false;
        for (int32_t n = 0; n < static_cast<int32_t>(declared.size()); ++n) {
            if (placed[n]) {
                continue;
            }
            bool ready = true;
            for (const auto& feed : declared[n].feeds) {
                for (const auto& source : feed.sources) {
                    ready = ready && placed[source.node] && source.node != n;
                }
            }
            if (ready) {
                placed[n] = true;
                order.push_back(n);
                progress = true;
                break;
            }
        }
        if (!progress) {
            throw ModhostError("the patch has a cycle: connections loop through " +
                               loopMembers(declared, placed));
        }
    }
    // position is the inverse of order and maps a declaration index to a run index: in the example
    // above position[0] is 1 and position[1] is 0.
    std::vector<int32_t> position(declared.size());
    for (int32_t i = 0; i < static_cast<int32_t>(order.size()); ++i) {
        position[order[i]] = i;
    }
    // Rewrites the node fields of feeds and values from declaration to run indices; byName and
    // declared keep declaration indices.
    const auto remap = [&position](auto& items) {
        for (auto& item : items) {
            item.node = position[item.node];
        }
    };
    for (auto& node : declared) {
        for (auto& feed : node.feeds) {
            remap(feed.sources);
        }
    }
    remap(initial);
    remap(timedChanges);
    // stable_sort keeps the written order among changes at the same sample, so a later line for
    // the same time stays after an earlier one.
    std::stable_sort(timedChanges.begin(), timedChanges.end(),
                     [](const PinValue& a, const PinValue& b) { return a.time < b.time; });

    for (const auto& record : patch.records) {
        const int32_t node = resolve.node(record.pin, record.origin);
        // Records are resolved as outputs, so the empty pin of a chain picks the first audio
        // output; the node is stored by its run position.
        const int32_t pin = resolve.pin(record.pin, true, record.origin);
        const auto& info = declared[node].module->pins()[pin];
        const std::string label = resolve.label(record.pin, pin, record.origin);
        if (!info.isAudio() || !info.isOutput()) {
            fail(record.origin, label + " is not an audio output and cannot be recorded");
        }
        outputs.push_back({{position[node], pin}, label});
    }
    if (outputs.empty()) {
        // Without a record line: the first audio output of every node that feeds nothing.
        std::vector<bool> feeds(declared.size(), false);
        for (const auto& node : declared) {
            for (const auto& feed : node.feeds) {
                for (const auto& source : feed.sources) {
                    // Sources already hold run positions here, so order maps them back to
                    // declaration indices, which is how feeds and the loop below are indexed.
                    feeds[order[source.node]] = true;
                }
            }
        }
        // For each node that feeds nothing, in declaration order, only its first audio output is
        // recorded; with osc feeding rev, only rev's first audio output is recorded.
        for (int32_t n = 0; n < static_cast<int32_t>(declared.size()); ++n) {
            for (const auto& info : declared[n].module->pins()) {
                if (!feeds[n] && info.isAudio() && info.isOutput()) {
                    outputs.push_back(
                        {{position[n], info.index}, declared[n].name + "." + info.name});
                    break;
                }
            }
        }
        if (outputs.empty()) {
            throw ModhostError("the patch has no audio output to record");
        }
    }
    // The nodes move into graphNodes in run order, so graphNodes[i] matches the run index used by
    // feeds, values and outputs.
    for (const int32_t n : order) {
        graphNodes.push_back(std::move(declared[n]));
    }
}

}  // namespace modhost
