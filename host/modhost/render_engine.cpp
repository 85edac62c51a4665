#include "render_engine.h"

#include <algorithm>

namespace modhost {

RenderEngine::RenderEngine(PatchGraph& graph, float sampleRate, int32_t blockSize)
    : graph(graph), blockSize(blockSize), states(graph.nodes().size()) {
    auto& nodes = graph.nodes();
    for (auto& node : nodes) {
        if (node.module) {
            node.module->prepare(sampleRate, blockSize);
        }
    }
    // The patch's own values are in place before Open, as a module expects them there.
    for (const auto& value : graph.initialValues()) {
        HostedModule& module = *nodes[value.node].module;
        if (value.isEnum) {
            module.writeEnum(value.pin, value.choice);
        } else {
            module.fill(value.pin, value.sample, 0, blockSize);
        }
    }
    for (const int32_t n : graph.order()) {
        if (!nodes[n].module) {
            continue;
        }
        nodes[n].module->instance().setSampleClock(0);
        nodes[n].module->open();
        // Then each of those values is announced, as any later change is: a module need not
        // look at every pin in its open (the oscillator's "Active" takes effect on its status).
        for (const auto& value : graph.initialValues()) {
            if (value.node == n) {
                nodes[n].module->instance().sendPinStatus(value.pin, PinStatus::OneOff, 0);
            }
        }
        forwardStatuses(n);
    }
    scratch.resize(blockSize);
}

const std::vector<float>& RenderEngine::renderBlock(int32_t frames) {
    frames = std::min(frames, blockSize);
    for (const int32_t n : graph.order()) {
        if (graph.nodes()[n].module) {
            runNode(n, frames);
        }
    }
    const auto& changes = graph.changes();
    while (nextChange < changes.size() && changes[nextChange].time < now + frames) {
        ++nextChange;
    }
    const int32_t count = channels();
    interleaved.assign(static_cast<std::size_t>(frames) * count, 0.0f);
    for (int32_t c = 0; c < count; ++c) {
        std::fill(scratch.begin(), scratch.end(), 0.0f);
        addOutput(graph.recorded()[c].source, scratch.data(), frames);
        for (int32_t i = 0; i < frames; ++i) {
            interleaved[static_cast<std::size_t>(i) * count + c] = scratch[i];
        }
    }
    now += frames;
    return interleaved;
}

void RenderEngine::runNode(int32_t node, int32_t frames) {
    GraphNode& graphNode = graph.nodes()[node];
    HostedModule& module = *graphNode.module;
    host::ModuleInstance& instance = module.instance();
    NodeState& state = states[node];
    const auto time = [this](int32_t offset) { return static_cast<int32_t>(now + offset); };

    for (const int32_t pin : state.refill) {
        module.fill(pin, module.buffer(pin)[blockSize - 1], 0, blockSize);
    }
    state.refill.clear();
    state.asleep.clear();
    for (const auto& feed : graphNode.feeds) {
        float* input = module.buffer(feed.pin);
        std::fill(input, input + frames, 0.0f);
        for (const auto& source : feed.sources) {
            addOutput(source, input, frames);
        }
    }
    for (const auto& pin : module.pins()) {
        if (pin.isAudio()) {
            instance.setPinClock(pin.index, time(0));
        }
    }
    instance.setSampleClock(time(0));
    for (const auto& status : state.pending) {
        instance.sendPinStatus(status.pin, static_cast<PinStatus>(status.status), status.time);
    }
    state.pending.clear();
    forwardStatuses(node);

    // This node's changes within the block; each one starts a new process call.
    const auto& changes = graph.changes();
    ownChanges.clear();
    for (std::size_t c = nextChange; c < changes.size() && changes[c].time < now + frames; ++c) {
        if (changes[c].node == node) {
            ownChanges.push_back(&changes[c]);
        }
    }
    std::size_t due = 0;
    int32_t offset = 0;
    while (offset < frames) {
        instance.setSampleClock(time(offset));
        for (; due < ownChanges.size() && ownChanges[due]->time <= now + offset; ++due) {
            applyChange(node, *ownChanges[due], offset);
        }
        const int32_t end =
            due < ownChanges.size() ? static_cast<int32_t>(ownChanges[due]->time - now) : frames;
        instance.deliverPostedEvents(time(offset));
        if (instance.sleepRequested()) {
            state.asleep.emplace_back(offset, end);
        } else {
            instance.process(offset, end - offset);
        }
        forwardStatuses(node);
        offset = end;
    }
}

void RenderEngine::applyChange(int32_t node, const PinValue& change, int32_t offset) {
    HostedModule& module = *graph.nodes()[node].module;
    const int32_t time = static_cast<int32_t>(change.time);
    if (change.isEnum) {
        module.changeEnum(change.pin, change.choice, time);
    } else {
        module.changeAudio(change.pin, change.sample, offset, time);
        states[node].refill.push_back(change.pin);
    }
    forwardStatuses(node);
}

void RenderEngine::forwardStatuses(int32_t node) {
    host::ModuleInstance& instance = graph.nodes()[node].module->instance();
    for (const auto& request : instance.requests()) {
        if (request.opcode != static_cast<int32_t>(HostOpcode::SendPinStatus)) {
            continue;
        }
        for (int32_t n = 0; n < static_cast<int32_t>(states.size()); ++n) {
            for (const auto& feed : graph.nodes()[n].feeds) {
                for (const auto& source : feed.sources) {
                    if (source.node == node && source.pin == request.index) {
                        states[n].pending.push_back(
                            {feed.pin, request.value, static_cast<int32_t>(request.ptr)});
                    }
                }
            }
        }
    }
    // The log would otherwise grow by a request or two every block.
    instance.clearRequests();
}

void RenderEngine::addOutput(const PinSource& source, float* sum, int32_t frames) {
    if (const SoundSource* sound = graph.nodes()[source.node].sound.get()) {
        sound->addTo(source.pin, now, frames, sum);
        return;
    }
    const float* output = graph.nodes()[source.node].module->buffer(source.pin);
    int32_t i = 0;
    for (const auto& [from, to] : states[source.node].asleep) {
        for (; i < from; ++i) {
            sum[i] += output[i];
        }
        i = to;
    }
    for (; i < frames; ++i) {
        sum[i] += output[i];
    }
}

}  // namespace modhost
