// A patch as written: instances, pin settings, connections, timed changes and what to record.
// Names are checked against the plug-ins only when the patch is built (patch_graph.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modhost {

// Where a line of a patch came from, for messages: "song.patch:12" or "chain stage 2".
using Origin = std::string;

// A time in seconds, or an exact sample count.
struct PatchTime {
    double amount = 0.0;
    bool inSamples = false;
    // The sample it falls on, or -1 when that is beyond the 32-bit sample clock.
    int64_t toSamples(double sampleRate) const;
    std::string text() const;  // "1.5 s", "96000 samples"
};

// The last sample time a module's 32-bit clock can tell.
constexpr int64_t LastSampleTime = INT32_MAX;

struct PinRef {
    std::string instance;
    std::string pin;  // empty in a chain: the instance's first audio output, or first audio input
    std::string text() const { return instance + "." + pin; }
};

struct InstanceDecl {
    std::string name;
    std::string plugin;  // a path or a plug-in name (plugin_lookup.h)
    Origin origin;
};

// A sound file whose channels are output pins NAME.1, NAME.2, ...
struct InputDecl {
    std::string name;
    std::string file;  // relative to the patch file's folder, resolved when parsed
    Origin origin;
};

// A pin set to a value, at the start or, for a change, at `time`.
struct PinSetting {
    PinRef pin;
    std::string value;  // volts ("5", "5V"), a raw sample value ("0.5 raw") or a choice's label
    std::optional<PatchTime> time;
    Origin origin;
};

// One input fed by one output, or by the sum of several.
struct Connection {
    std::vector<PinRef> sources;
    PinRef target;
    Origin origin;
};

struct RecordedPin {
    PinRef pin;
    Origin origin;
};

struct Patch {
    std::string file;  // the patch file read, if any
    std::vector<InputDecl> inputs;
    std::vector<InstanceDecl> instances;
    std::vector<PinSetting> settings;  // in the order written; changes carry a time
    std::vector<Connection> connections;
    std::vector<RecordedPin> records;
    std::optional<double> sampleRate;
    std::optional<int32_t> blockSize;
    std::optional<PatchTime> duration;
    Origin rateOrigin;  // the lines of rate, block and duration
    Origin blockOrigin;
    Origin durationOrigin;
};

}  // namespace modhost
