/*
 * Drives every node of a PatchGraph through each block in index order. The constructor points each
 * module's listener at its NodeHooks entry, records on each source node the routes its output
 * statuses take, then writes, opens and announces the starting values. renderBlock calls runNode
 * for each node, which sums the node's inputs from its sources' buffers, delivers the statuses
 * queued for it, and splits the block at the node's own changes, processing each range or, while
 * the node sleeps, recording it as a range addOutput leaves silent. graph.changes() is read as
 * sorted by time: nextChange only moves forward and stops at the first change past the block.
 */
#include "render_engine.h"

#include <algorithm>

namespace modhost {

namespace {

// Statuses a node can have waiting between two of its blocks; beyond that, a later status for
// the same input replaces the one before it (each module hears the latest).
constexpr std::size_t PendingCapacity = 256;

}  // namespace

// Called from inside the module's own call into the host; the status is queued at once on every
// node this output feeds.
void RenderEngine::NodeHooks::onPinStatus(int32_t pin, int32_t status, int32_t time) {
    engine->forwardStatus(node, pin, status, time);
}

// Only marks the node: runNode checks the flag before each range it would process, and the next
// announce on any of its pins clears it.
void RenderEngine::NodeHooks::onSleepRequest() {
    engine->states[node].sleeping = true;
}

RenderEngine::RenderEngine(PatchGraph& graph, float sampleRate, int32_t blockSize)
    : graph(graph), blockSize(blockSize), states(graph.nodes().size()) {
    auto& nodes = graph.nodes();
    const auto& changes = graph.changes();
    for (int32_t n = 0; n < static_cast<int32_t>(nodes.size()); ++n) {
        NodeState& state = states[n];
        state.hooks.engine = this;
        state.hooks.node = n;
        for (const auto& feed : nodes[n].feeds) {
            for (const auto& source : feed.sources) {
                // Routes live on the source node, keyed by its output pin, so forwardStatus finds
                // every input an output feeds without searching the graph.
                states[source.node].routes.push_back({source.pin, n, feed.pin});
            }
        }
        // Room for the most a block can bring: every change of the node falling within it.
        const auto ownCount = static_cast<std::size_t>(
            std::count_if(changes.begin(), changes.end(),
                          [n](const PinValue& change) { return change.node == n; }));
        // This capacity is what forwardStatus checks before pushing, so pending never grows while
        // rendering.
        state.pending.reserve(PendingCapacity);
        // A block splits into at most one more range than the node has changes within it, so
        // asleep never needs more room.
        state.asleep.reserve(ownCount + 1);
        state.refill.reserve(ownCount);
        nodes[n].module->instance().setListener(&state.hooks);
        nodes[n].module->prepare(sampleRate, blockSize);
    }
    // The patch's own values are in place before Open, as a module expects them there.
    for (const auto& value : graph.initialValues()) {
        host::HostedModule& module = *nodes[value.node].module;
        if (value.isEnum) {
            module.writeEnum(value.pin, value.choice);
        } else {
            module.fill(value.pin, value.sample, 0, blockSize);
        }
    }
    for (int32_t n = 0; n < static_cast<int32_t>(nodes.size()); ++n) {
        nodes[n].module->instance().setSampleClock(0);
        nodes[n].module->open();
        // Then each of those values is announced, as any later change is: a module need not
        // look at every pin in its open (the oscillator's "Active" takes effect on its status).
        for (const auto& value : graph.initialValues()) {
            if (value.node == n) {
                announce(n, value.pin, static_cast<int32_t>(PinStatus::OneOff), 0);
            }
        }
    }
    // scratch holds one recorded channel at a time; renderBlock clamps frames to blockSize, so it
    // is always long enough.
    scratch.resize(blockSize);
    ownChanges.reserve(changes.size());
    interleaved.reserve(static_cast<std::size_t>(blockSize) * graph.recorded().size());
}

RenderEngine::~RenderEngine() {
    for (auto& node : graph.nodes()) {
        node.module->instance().setListener(nullptr);
    }
}

const std::vector<float>& RenderEngine::renderBlock(int32_t frames) {
    frames = std::min(frames, blockSize);
    for (int32_t n = 0; n < static_cast<int32_t>(states.size()); ++n) {
        runNode(n, frames);
    }
    const auto& changes = graph.changes();
    // Advanced only after every node has scanned the block, as each runNode starts its search at
    // nextChange; with now 128 and frames 64, every change before time 192 is passed.
    while (nextChange < changes.size() && changes[nextChange].time < now + frames) {
        ++nextChange;
    }
    const int32_t count = channels();
    // Frame i of channel c sits at i * count + c: with two channels, frame 3's second channel is
    // element 7.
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
    host::HostedModule& module = *graphNode.module;
    host::ModuleHost& instance = module.instance();
    NodeState& state = states[node];
    const auto time = [this](int32_t offset) { return static_cast<int32_t>(now + offset); };

    // A change filled its pin only from its offset on; writing the last sample across the whole
    // buffer makes the next block start at the new value rather than at the old one left before
    // the offset.
    for (const int32_t pin : state.refill) {
        module.fill(pin, module.buffer(pin)[blockSize - 1], 0, blockSize);
    }
    state.refill.clear();
    state.asleep.clear();
    for (const auto& feed : graphNode.feeds) {
        float* input = module.buffer(feed.pin);
        // An input is the sum of all its sources, so it is cleared first; only the first frames
        // are touched.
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
    // The nodes it feeds run later, so nothing joins this list while it is handed on.
    for (const auto& status : state.pending) {
        announce(node, status.pin, status.status, status.time);
    }
    state.pending.clear();

    // This node's changes within the block; each one starts a new process call.
    const auto& changes = graph.changes();
    ownChanges.clear();
    // Starts at nextChange, which still points at this block's first change because renderBlock
    // moves it only after all nodes have run.
    for (std::size_t c = nextChange; c < changes.size() && changes[c].time < now + frames; ++c) {
        if (changes[c].node == node) {
            ownChanges.push_back(&changes[c]);
        }
    }
    std::size_t due = 0;
    int32_t offset = 0;
    while (offset < frames) {
        instance.setSampleClock(time(offset));
        // Every change at or before the current position is applied before the range is processed,
        // so a change at offset 0 covers the whole first range.
        for (; due < ownChanges.size() && ownChanges[due]->time <= now + offset; ++due) {
            applyChange(node, *ownChanges[due], offset);
        }
        // With now 128, frames 64 and one change at 150, the first range is 0 to 22; the change is
        // then applied at offset 22 and the second range runs 22 to 64.
        const int32_t end =
            due < ownChanges.size() ? static_cast<int32_t>(ownChanges[due]->time - now) : frames;
        if (instance.queuedEventCount() > 0) {
            instance.deliverQueuedEvents(time(offset));
        }
        // A change applied above has already woken the node through announce, so a sleeping node
        // is processed again from the range its pin changed in.
        if (state.sleeping) {
            state.asleep.emplace_back(offset, end);
        } else {
            instance.process(offset, end - offset);
        }
        offset = end;
    }
}

void RenderEngine::applyChange(int32_t node, const PinValue& change, int32_t offset) {
    host::HostedModule& module = *graph.nodes()[node].module;
    if (change.isEnum) {
        module.writeEnum(change.pin, change.choice);
    } else {
        // Only from the offset on, so the ranges already processed keep the previous value;
        // runNode fills the rest at the start of the next block.
        module.fill(change.pin, change.sample, offset, blockSize);
        states[node].refill.push_back(change.pin);
    }
    announce(node, change.pin, static_cast<int32_t>(PinStatus::OneOff),
             static_cast<int32_t>(change.time));
}

void RenderEngine::announce(int32_t node, int32_t pin, int32_t status, int32_t time) {
    states[node].sleeping = false;  // a pin change wakes a sleeping instance
    graph.nodes()[node].module->instance().sendPinStatus(pin, static_cast<PinStatus>(status), time);
}

void RenderEngine::forwardStatus(int32_t node, int32_t pin, int32_t status, int32_t time) {
    for (const Route& route : states[node].routes) {
        if (route.outputPin != pin) {
            continue;
        }
        auto& pending = states[route.node].pending;
        // The capacity comes from the constructor's reserve, so this push_back never reallocates.
        if (pending.size() < pending.capacity()) {
            pending.push_back({route.pin, status, time});
            continue;
        }
        // When full, the newest waiting status for the same input is overwritten; if none waits
        // for that input, this status is not queued.
        for (auto waiting = pending.rbegin(); waiting != pending.rend(); ++waiting) {
            if (waiting->pin == route.pin) {
                *waiting = {route.pin, status, time};
                break;
            }
        }
    }
}

void RenderEngine::addOutput(const PinSource& source, float* sum, int32_t frames) {
    const float* output = graph.nodes()[source.node].module->buffer(source.pin);
    int32_t i = 0;
    // Ranges are appended in increasing order within a block, so one pass adds the samples between
    // them; asleep {0, 22} with 64 frames adds only frames 22 to 63.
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
