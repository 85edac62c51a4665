#include "patch_graph.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

#include "modhost_error.h"
#include "plugin_lookup.h"
#include "text_helpers.h"

namespace modhost {

namespace {

[[noreturn]] void fail(const Origin& origin, const std::string& reason) {
    throw ModhostError(origin.empty() ? reason : origin + ": " + reason);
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

}  // namespace

PatchGraph::PatchGraph(const Patch& patch, double sampleRate) {
    load(patch);
    openSources(patch, sampleRate);
    connect(patch);
    applySettings(patch, sampleRate);
    orderNodes();
    chooseRecording(patch);
}

int64_t PatchGraph::soundLength() const {
    int64_t longest = 0;
    for (const auto& graphNode : graphNodes) {
        if (graphNode.sound) {
            longest = std::max(longest, graphNode.sound->frames());
        }
    }
    return longest;
}

// Numbers every node (sound files first, then instances, each as declared), loads each plug-in
// once and makes the instances.
void PatchGraph::load(const Patch& patch) {
    const auto declare = [this](const std::string& name, const std::string& plugin,
                                const Origin& origin) {
        if (byName.count(name) != 0) {
            fail(origin, quoted(name) + " is declared twice");
        }
        byName[name] = static_cast<int32_t>(graphNodes.size());
        graphNodes.push_back({name, nullptr, nullptr, {}});
        plugins.push_back(plugin);
    };
    for (const auto& input : patch.inputs) {
        declare(input.name, "", input.origin);
    }
    std::map<std::string, const host::PluginLibrary*> loaded;
    for (const auto& decl : patch.instances) {
        declare(decl.name, decl.plugin, decl.origin);
        auto found = loaded.find(decl.plugin);
        if (found == loaded.end()) {
            try {
                libraries.push_back(loadPlugin(decl.plugin));
            } catch (const ModhostError& error) {
                fail(decl.origin, error.what());
            }
            found = loaded.emplace(decl.plugin, libraries.back().get()).first;
        }
        try {
            graphNodes.back().module = std::make_unique<host::HostedModule>(*found->second);
        } catch (const std::exception& error) {
            fail(decl.origin, error.what());
        }
    }
}

void PatchGraph::openSources(const Patch& patch, double sampleRate) {
    for (std::size_t i = 0; i < patch.inputs.size(); ++i) {
        try {
            graphNodes[i].sound = std::make_unique<SoundSource>(patch.inputs[i].file, sampleRate);
        } catch (const ModhostError& error) {
            fail(patch.inputs[i].origin, error.what());
        }
    }
}

int32_t PatchGraph::node(const PinRef& ref, const Origin& origin) const {
    const auto found = byName.find(ref.instance);
    if (found == byName.end()) {
        fail(origin, "no instance or input " + quoted(ref.instance) + " in the patch");
    }
    return found->second;
}

int32_t PatchGraph::pin(const PinRef& ref, bool output, const Origin& origin) const {
    const int32_t n = node(ref, origin);
    if (const SoundSource* sound = graphNodes[n].sound.get()) {
        if (!output) {
            fail(origin, ref.text() + ": a sound file has no inputs");
        }
        if (ref.pin.empty()) {
            return 0;
        }
        const auto channel = host::parseNumber(ref.pin);
        if (!channel || *channel < 1 || *channel > sound->channels() ||
            *channel != std::floor(*channel)) {
            fail(origin, ref.text() + ": " + sound->path() + " has channels " + ref.instance +
                             ".1 to " + ref.instance + "." + std::to_string(sound->channels()));
        }
        return static_cast<int32_t>(*channel) - 1;
    }
    const host::HostedModule& module = *graphNodes[n].module;
    if (ref.pin.empty()) {
        for (const auto& info : module.pins()) {
            if (info.isAudio() && info.isOutput() == output) {
                return info.index;
            }
        }
        fail(origin, ref.instance + " has no audio " + (output ? "output" : "input"));
    }
    const int32_t index = module.instance().findPin(ref.pin);
    if (index < 0) {
        fail(origin, ref.instance + " has no pin " + quoted(ref.pin) + " (modhost info " +
                         plugins[n] + " lists its pins)");
    }
    return index;
}

std::string PatchGraph::label(int32_t n, int32_t pinIndex) const {
    if (graphNodes[n].sound) {
        return graphNodes[n].name + "." + std::to_string(pinIndex + 1);
    }
    return graphNodes[n].name + "." + graphNodes[n].module->pins()[pinIndex].name;
}

bool PatchGraph::isAudioOutput(int32_t n, int32_t pinIndex) const {
    if (graphNodes[n].sound) {
        return true;
    }
    const auto& info = graphNodes[n].module->pins()[pinIndex];
    return info.isAudio() && info.isOutput();
}

// Each input connected at most once, always from an audio output to an audio input.
void PatchGraph::connect(const Patch& patch) {
    for (const auto& connection : patch.connections) {
        const Origin& origin = connection.origin;
        const int32_t target = node(connection.target, origin);
        const int32_t targetPin = pin(connection.target, false, origin);
        const auto& targetInfo = graphNodes[target].module->pins()[targetPin];
        const std::string targetLabel = label(target, targetPin);
        if (!targetInfo.isAudio() || targetInfo.isOutput()) {
            fail(origin, targetLabel + " is not an audio input");
        }
        const auto [previous, fresh] = connected.emplace(std::make_pair(target, targetPin), origin);
        if (!fresh) {
            fail(origin, targetLabel + " is connected twice (first at " + previous->second + ")");
        }
        Feed feed{targetPin, {}};
        for (const auto& source : connection.sources) {
            const int32_t from = node(source, origin);
            const int32_t fromPin = pin(source, true, origin);
            if (!isAudioOutput(from, fromPin)) {
                fail(origin, label(from, fromPin) + " is not an audio output");
            }
            feed.sources.push_back({from, fromPin});
            edges.push_back({from, target, origin});
        }
        graphNodes[target].feeds.push_back(std::move(feed));
    }
}

void PatchGraph::applySettings(const Patch& patch, double sampleRate) {
    std::vector<std::pair<int64_t, Origin>> changes;  // sample time and line of each change
    std::map<std::tuple<int32_t, int32_t, int64_t>, Origin> given;
    for (const auto& setting : patch.settings) {
        const Origin& origin = setting.origin;
        const int32_t n = node(setting.pin, origin);
        const int32_t p = pin(setting.pin, false, origin);
        const auto& info = graphNodes[n].module->pins()[p];
        const std::string pinLabel = label(n, p);
        int64_t time = -1;
        if (setting.time) {
            time = setting.time->toSamples(sampleRate);
            if (time < 0) {
                fail(origin, "the time " + setting.time->text() +
                                 " is too large: sample times must fit 32 bits (at most " +
                                 std::to_string(LastSampleTime) + " samples)");
            }
        }
        if (info.isOutput()) {
            fail(origin, pinLabel + " is an output; only inputs take values");
        }
        const auto wire = connected.find({n, p});
        if (wire != connected.end()) {
            fail(origin, pinLabel + " is connected (at " + wire->second + ") and cannot be set");
        }
        const auto [first, fresh] = given.emplace(std::make_tuple(n, p, time), origin);
        if (!fresh) {
            fail(origin, pinLabel + " is given a value twice for the same time (first at " +
                             first->second + ")");
        }
        PinValue value{time, n, p, info.isEnum(), 0.0f, 0};
        if (info.isEnum()) {
            const auto* choice = host::findChoiceByLabel(info.choices, setting.value);
            if (choice == nullptr) {
                fail(origin, quoted(setting.value) + " is not a choice of " + pinLabel +
                                 " (choices: " + choiceList(info) + ")");
            }
            value.choice = static_cast<int16_t>(choice->value);
        } else if (info.isAudio()) {
            const auto sample = parseAudioValue(setting.value);
            if (!sample) {
                fail(origin, pinLabel + ": " + quoted(setting.value) +
                                 " is not a value (volts like 5 or 5V, or a sample value like "
                                 "0.5 raw)");
            }
            // Beyond the float range the module would be handed an infinity.
            if (!std::isfinite(static_cast<float>(*sample))) {
                fail(origin, pinLabel + ": " + quoted(setting.value) +
                                 " is beyond the range of a sample value");
            }
            value.sample = static_cast<float>(*sample);
        } else {
            fail(origin, pinLabel + " has data type " + std::to_string(info.dataType) +
                             ", which modhost cannot set");
        }
        if (time < 0) {
            initial.push_back(value);
        } else {
            timedChanges.push_back(value);
            changes.emplace_back(time, origin);
        }
    }
    // Changes by time, those at the same time in the order written.
    std::vector<std::size_t> byTime(timedChanges.size());
    std::iota(byTime.begin(), byTime.end(), 0);
    std::stable_sort(byTime.begin(), byTime.end(), [this](std::size_t a, std::size_t b) {
        return timedChanges[a].time < timedChanges[b].time;
    });
    std::vector<PinValue> sorted;
    for (const std::size_t i : byTime) {
        sorted.push_back(timedChanges[i]);
        timedOrigins.push_back(changes[i].second);
    }
    timedChanges.swap(sorted);
}

// Each node after every node that feeds it, else in the order declared.
void PatchGraph::orderNodes() {
    const auto count = static_cast<int32_t>(graphNodes.size());
    std::vector<bool> placed(count, false);
    while (static_cast<int32_t>(runOrder.size()) < count) {
        bool progress = false;
        for (int32_t n = 0; n < count && !progress; ++n) {
            bool ready = !placed[n];
            for (const auto& edge : edges) {
                ready = ready && (edge.to != n || (placed[edge.from] && edge.from != n));
            }
            if (ready) {
                placed[n] = true;
                runOrder.push_back(n);
                progress = true;
            }
        }
        if (progress) {
            continue;
        }
        // The nodes left wait on a loop; those that only hang below one are dropped from the
        // message, so that it names the nodes that feed each other.
        std::vector<bool> onLoop(count);
        for (int32_t n = 0; n < count; ++n) {
            onLoop[n] = !placed[n];
        }
        for (bool dropped = true; dropped;) {
            dropped = false;
            for (int32_t n = 0; n < count; ++n) {
                bool feedsLoop = false;
                for (const auto& edge : edges) {
                    feedsLoop = feedsLoop || (edge.from == n && onLoop[edge.to]);
                }
                if (onLoop[n] && !feedsLoop) {
                    onLoop[n] = false;
                    dropped = true;
                }
            }
        }
        std::string members;
        for (int32_t n = 0; n < count; ++n) {
            if (onLoop[n]) {
                members += (members.empty() ? "" : ", ") + graphNodes[n].name;
            }
        }
        // The line that closes the loop: the last written of its connections.
        Origin closing;
        for (const auto& edge : edges) {
            if (onLoop[edge.from] && onLoop[edge.to]) {
                closing = edge.origin;
            }
        }
        fail(closing, "the patch has a cycle: connections loop through " + members);
    }
}

void PatchGraph::chooseRecording(const Patch& patch) {
    for (const auto& record : patch.records) {
        const int32_t n = node(record.pin, record.origin);
        const int32_t p = pin(record.pin, true, record.origin);
        if (!isAudioOutput(n, p)) {
            fail(record.origin, label(n, p) + " is not an audio output and cannot be recorded");
        }
        outputs.push_back({{n, p}, label(n, p)});
    }
    if (!outputs.empty()) {
        return;
    }
    // Without a record line: the first audio output of every instance that feeds nothing, or
    // every channel of a sound file that feeds nothing.
    std::vector<bool> feeds(graphNodes.size(), false);
    for (const auto& edge : edges) {
        feeds[edge.from] = true;
    }
    for (int32_t n = 0; n < static_cast<int32_t>(graphNodes.size()); ++n) {
        if (feeds[n]) {
            continue;
        }
        if (const SoundSource* sound = graphNodes[n].sound.get()) {
            for (int32_t channel = 0; channel < sound->channels(); ++channel) {
                outputs.push_back({{n, channel}, label(n, channel)});
            }
            continue;
        }
        for (const auto& info : graphNodes[n].module->pins()) {
            if (info.isAudio() && info.isOutput()) {
                outputs.push_back({{n, info.index}, label(n, info.index)});
                break;
            }
        }
    }
    if (outputs.empty()) {
        fail(patch.file, "the patch has no audio output to record");
    }
}

}  // namespace modhost
