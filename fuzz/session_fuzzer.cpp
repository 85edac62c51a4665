// One host session with a plug-in per input, driven through the library's two exports as a host
// would: instances made (several at once, with any pin count the host claims to hold), sample
// rates and block sizes of any value, Open and repeated Opens, any bit pattern in the audio
// buffers and any 16-bit value in the enumerated pins, pin statuses for any index, opcodes and
// event kinds of any number with any arguments, process calls over any range of the buffers this
// host owns, and Close. FUZZ_PLUGIN names the library (MODULES_FUZZ_PLUGIN overrides it).
//
// Besides crashes and the sanitizers' reports, the session stops on what a host must never see:
// a process call that writes outside its range of an output buffer or into an input, an unknown
// opcode that answers, a request for a pin the host does not hold, a Close that does not answer
// 1. Where FUZZ_FINITE_OUTPUT is 1 (Cloister, which promises it), a non-finite output sample is a
// fault too, whatever the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "byte_reader.h"
#include "module_interface.h"
#include "pin_defaults.h"
#include "pin_description.h"
#include "plugin_library.h"

namespace {

constexpr int MaxInstances = 4;
constexpr int32_t MaxFrames = 4096;
constexpr int32_t MaxExtraPins = 4;
constexpr int32_t MaxDescribedPins = 1024;
// A session's work is bounded, so that a long input costs no more than a short render.
constexpr int MaxProcessCalls = 128;
constexpr int64_t MaxFramesProcessed = 1 << 15;

[[noreturn]] void fault(const char* what, long long detail = 0) {
    std::fprintf(stderr, "session fault: %s (%lld)\n", what, detail);
    std::abort();
}

struct Instance {
    HostModuleRecord* record = nullptr;
    std::vector<host::PinInfo> described;
    std::vector<std::unique_ptr<float[]>> buffers;  // one per pin the host holds
    int32_t pinCount = 0;                           // the answer to GetPinCount
    int32_t capacity = 0;                           // samples in every buffer
    int32_t clock = 0;
};

std::unique_ptr<host::PluginLibrary> library;
Instance instances[MaxInstances];

bool isOurs(const Instance* instance) {
    for (const auto& candidate : instances) {
        if (&candidate == instance) {
            return true;
        }
    }
    return false;
}

ModuleResult MODULE_CALL hostCallback(HostModuleRecord* record, int32_t opcode, int32_t index,
                                      int32_t, void* ptr, float) {
    if (record == nullptr) {
        fault("a host request without a record", opcode);
    }
    auto* instance = static_cast<Instance*>(record->hostHandle);
    if (!isOurs(instance) || (instance->record != nullptr && instance->record != record)) {
        fault("a host request with a record that is not the instance's", opcode);
    }
    switch (static_cast<HostOpcode>(opcode)) {
        case HostOpcode::GetPinCount:
            return instance->pinCount;
        case HostOpcode::GetPinBuffer:
            if (index < 0 || index >= instance->pinCount) {
                fault("GetPinBuffer for a pin the host does not hold", index);
            }
            return reinterpret_cast<ModuleResult>(instance->buffers[index].get());
        case HostOpcode::GetSampleClock:
        case HostOpcode::GetPinClock:
            return instance->clock;
        case HostOpcode::SendPinStatus:
        case HostOpcode::SendPinNotice:
        case HostOpcode::QueryPin:
            if (index < 0 || index >= instance->pinCount) {
                fault("a pin request for a pin the host does not hold", index);
            }
            return 0;
        case HostOpcode::PostEvent: {
            if (ptr == nullptr) {
                fault("PostEvent without an event");
            }
            ModuleEvent copy;
            std::memcpy(&copy, ptr, sizeof copy);
            return 0;
        }
        case HostOpcode::ProcessFunctionChanged:
            if (record->process == nullptr) {
                fault("ProcessFunctionChanged to no function");
            }
            return 0;
        case HostOpcode::RequestSleep:
            return 0;
    }
    return 0;
}

float specialValue(fuzzing::ByteReader& in) {
    static const float values[] = {0.0f,
                                   -0.0f,
                                   1.0f,
                                   -1.0f,
                                   0.5f,
                                   0.3f,
                                   10.0f,
                                   -10.0f,
                                   1.0e-39f,
                                   -1.0e-45f,
                                   std::numeric_limits<float>::min(),
                                   std::numeric_limits<float>::max(),
                                   -std::numeric_limits<float>::max(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(),
                                   -std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::signaling_NaN(),
                                   3.5e36f,
                                   1.0e10f,
                                   1.0e-10f,
                                   65536.0f,
                                   2147483648.0f};
    return values[in.below(sizeof values / sizeof values[0])];
}

float anyFloat(fuzzing::ByteReader& in) {
    return in.byte() % 2 == 0 ? specialValue(in) : in.rawFloat();
}

void closeInstance(Instance& instance) {
    if (instance.record != nullptr) {
        HostModuleRecord* record = instance.record;
        if (record->dispatcher(record, static_cast<int32_t>(ModuleOpcode::Close), 0, 0, nullptr,
                               0.0f) != 1) {
            fault("Close does not answer 1");
        }
    }
    instance = Instance{};
}

// Describes the pins, gives every described pin a buffer and writes the variables, as a host
// does before Open.
void connect(Instance& instance) {
    instance.described = host::describePins(instance.record, MaxDescribedPins);
    for (const auto& pin : instance.described) {
        instance.buffers.emplace_back(new float[instance.capacity]());
        if (pin.isAudio() && pin.variable != nullptr) {
            float* buffer = instance.buffers.back().get();
            std::memcpy(pin.variable, &buffer, sizeof buffer);
        } else if (pin.isEnum() && pin.variable != nullptr) {
            const int16_t choice = host::defaultChoice(pin);
            std::memcpy(pin.variable, &choice, sizeof choice);
        }
    }
}

void makeInstance(Instance& instance, fuzzing::ByteReader& in) {
    closeInstance(instance);
    const uint8_t how = in.byte();
    int32_t moduleIndex = 0;
    int32_t hostType = MODULE_HOST_TYPE_AUDIO;
    if (how % 8 == 7) {
        moduleIndex = in.integer();
        hostType = in.integer();
    }
    instance.capacity = 1 + static_cast<int32_t>(in.below(MaxFrames));
    HostModuleRecord* record =
        library->makeModule()(moduleIndex, hostType, hostCallback, &instance);
    if (moduleIndex != 0 || hostType != MODULE_HOST_TYPE_AUDIO) {
        if (record != nullptr) {
            fault("makeModule made an instance for a module index or host type it does not have");
        }
        instance = Instance{};
        return;
    }
    if (record == nullptr) {
        fault("makeModule refused module 0");
    }
    if (record->magic != MODULE_RECORD_MAGIC || record->hostHandle != &instance) {
        fault("the record lacks its magic number or the host handle");
    }
    instance.record = record;
    connect(instance);
    // The pin count the host claims: as described, fewer, none, or more (repeated pins).
    const auto described = static_cast<int32_t>(instance.described.size());
    switch ((how / 8) % 4) {
        case 0:
            instance.pinCount = described;
            break;
        case 1:
            instance.pinCount =
                static_cast<int32_t>(in.below(static_cast<uint32_t>(described) + 1));
            break;
        case 2:
            instance.pinCount = described + 1 + static_cast<int32_t>(in.below(MaxExtraPins));
            break;
        default:
            instance.pinCount = 0;
            break;
    }
    while (static_cast<int32_t>(instance.buffers.size()) < instance.pinCount) {
        instance.buffers.emplace_back(new float[instance.capacity]());
    }
}

// An output pin's samples outside the call's range and every input stay as they were; where
// FUZZ_FINITE_OUTPUT is 1, what the call wrote is finite.
void checkProcessCall(const Instance& instance, const std::vector<std::vector<float>>& before,
                      int32_t offset, int32_t frames) {
    const auto unchanged = [](const float* was, const float* is, int32_t from, int32_t to) {
        return from >= to || std::memcmp(was + from, is + from,
                                         static_cast<std::size_t>(to - from) * sizeof(float)) == 0;
    };
    for (std::size_t pin = 0; pin < before.size(); ++pin) {
        if (before[pin].empty()) {
            continue;
        }
        const float* was = before[pin].data();
        const float* is = instance.buffers[pin].get();
        if (!instance.described[pin].isOutput()) {
            if (!unchanged(was, is, 0, instance.capacity)) {
                fault("a process call wrote into an input buffer", static_cast<long long>(pin));
            }
            continue;
        }
        if (!unchanged(was, is, 0, offset) ||
            !unchanged(was, is, offset + frames, instance.capacity)) {
            fault("a process call wrote an output outside its range", static_cast<long long>(pin));
        }
        // What the host left in an output buffer is the host's; what the call wrote is the
        // module's.
        for (int32_t i = offset; FUZZ_FINITE_OUTPUT && i < offset + frames; ++i) {
            if (!std::isfinite(is[i]) && std::memcmp(&is[i], &was[i], sizeof(float)) != 0) {
                fault("a process call wrote a non-finite output sample", i);
            }
        }
    }
}

struct Budget {
    int calls = 0;
    int64_t frames = 0;
    int64_t compared = 0;  // buffer samples compared around process calls
    int opens = 0;         // the oscillator builds its table at each
    int statuses = 0;      // and at a status of its table pins
};

// Opens and pin statuses beyond these are left out of a session.
constexpr int MaxOpens = 6;
constexpr int MaxStatuses = 48;

Budget budget;

// Comparing every buffer around every call costs more than the calls at small block sizes; past
// this many samples a session's later calls go unchecked.
constexpr int64_t MaxSamplesCompared = int64_t{1} << 22;

void process(Instance& instance, int32_t offset, int32_t frames) {
    if (budget.calls >= MaxProcessCalls || budget.frames + frames > MaxFramesProcessed) {
        return;
    }
    ++budget.calls;
    budget.frames += frames;
    HostModuleRecord* record = instance.record;
    if (record->process == nullptr) {
        fault("the record has no process entry");
    }
    std::vector<std::vector<float>> before(instance.described.size());
    const bool checked = budget.compared < MaxSamplesCompared;
    for (std::size_t pin = 0; pin < before.size() && checked; ++pin) {
        if (instance.described[pin].isAudio()) {
            budget.compared += instance.capacity;
            const float* samples = instance.buffers[pin].get();
            before[pin].assign(samples, samples + instance.capacity);
        }
    }
    record->process(record->object, offset, frames);
    checkProcessCall(instance, before, offset, frames);
    instance.clock =
        static_cast<int32_t>(static_cast<uint32_t>(instance.clock) + static_cast<uint32_t>(frames));
}

bool knownOpcode(int32_t opcode) {
    switch (static_cast<ModuleOpcode>(opcode)) {
        case ModuleOpcode::Open:
        case ModuleOpcode::Close:
        case ModuleOpcode::SetSampleRate:
        case ModuleOpcode::SetBlockSize:
        case ModuleOpcode::GetPinProperties:
        case ModuleOpcode::HostNotice:
        case ModuleOpcode::HostMessage:
        case ModuleOpcode::GetProcessBinding:
            return true;
    }
    return false;
}

void sendOpcode(Instance& instance, fuzzing::ByteReader& in) {
    const int32_t opcode = in.byte() % 2 == 0 ? static_cast<int32_t>(in.below(16)) : in.integer();
    const int32_t index = in.integer();
    const int32_t value = in.integer();
    const float opt = anyFloat(in);
    if (opcode == static_cast<int32_t>(ModuleOpcode::Close)) {
        closeInstance(instance);
        return;
    }
    if (opcode == static_cast<int32_t>(ModuleOpcode::Open) && ++budget.opens > MaxOpens) {
        return;
    }
    HostModuleRecord* record = instance.record;
    if (opcode == static_cast<int32_t>(ModuleOpcode::GetPinProperties)) {
        PinDescriptor scribbled;
        std::memset(&scribbled, 0xA5, sizeof scribbled);
        const PinDescriptor untouched = scribbled;
        const auto answer = record->dispatcher(record, opcode, index, value, &scribbled, opt);
        if (answer == 0 && std::memcmp(&scribbled, &untouched, sizeof scribbled) != 0) {
            fault("GetPinProperties refused a pin but wrote the host's record", index);
        }
        return;
    }
    // Any other request gets a scratch record to look at, or none.
    alignas(16) unsigned char scratch[256] = {};
    void* ptr = in.byte() % 2 == 0 ? scratch : nullptr;
    const auto answer = record->dispatcher(record, opcode, index, value, ptr, opt);
    if (!knownOpcode(opcode) && answer != 0) {
        fault("an unknown opcode answers", opcode);
    }
    if (opcode == static_cast<int32_t>(ModuleOpcode::GetProcessBinding) && answer != 0) {
        const auto* info = reinterpret_cast<const ProcessBindingInfo*>(answer);
        if (info->version != 1 ||
            info->bindingSize != static_cast<int32_t>(sizeof(ProcessBinding)) ||
            info->binding == nullptr || info->binding->function != record->process) {
            fault("GetProcessBinding answers a block that is not the instance's binding");
        }
    }
}

void sendEvent(Instance& instance, fuzzing::ByteReader& in) {
    ModuleEvent event{};
    event.timeStamp = in.integer();
    event.kind = in.byte() % 2 == 0 ? static_cast<int32_t>(in.below(24)) : in.integer();
    event.param1 = in.integer();
    event.param2 = in.integer();
    event.param3 = static_cast<intptr_t>(in.integer());
    event.reserved = in.integer();
    // A DeferredCall carries a function the module posted itself; the host cannot make one up.
    if (event.kind == static_cast<int32_t>(EventKind::DeferredCall)) {
        event.param3 = 0;
    }
    instance.record->event(instance.record->object, &event);
}

void sendPinStatus(Instance& instance, int32_t pin, int32_t status) {
    if (++budget.statuses > MaxStatuses) {
        return;
    }
    ModuleEvent event{};
    event.timeStamp = instance.clock;
    event.kind = static_cast<int32_t>(EventKind::PinStatusEvent);
    event.param1 = status;
    event.param3 = pin;
    instance.record->event(instance.record->object, &event);
}

int32_t anyStatus(fuzzing::ByteReader& in) {
    return in.byte() % 4 != 0 ? static_cast<int32_t>(in.below(3)) : in.integer();
}

void writeAudio(Instance& instance, fuzzing::ByteReader& in) {
    const auto pin =
        static_cast<std::size_t>(in.below(static_cast<uint32_t>(instance.buffers.size())));
    const auto start = static_cast<int32_t>(in.below(static_cast<uint32_t>(instance.capacity)));
    const auto length =
        static_cast<int32_t>(in.below(static_cast<uint32_t>(instance.capacity - start) + 1));
    float* samples = instance.buffers[pin].get();
    if (in.byte() % 2 == 0) {
        const float value = anyFloat(in);
        for (int32_t i = start; i < start + length; ++i) {
            samples[i] = value;
        }
    } else {
        for (int32_t i = start; i < start + length && !in.done(); ++i) {
            samples[i] = anyFloat(in);
        }
    }
    if (in.byte() % 4 == 0 && pin < instance.described.size()) {
        sendPinStatus(instance, static_cast<int32_t>(pin), anyStatus(in));
    }
}

void writeEnum(Instance& instance, fuzzing::ByteReader& in) {
    std::vector<std::size_t> enums;
    for (std::size_t pin = 0; pin < instance.described.size(); ++pin) {
        if (instance.described[pin].isEnum() && instance.described[pin].variable != nullptr) {
            enums.push_back(pin);
        }
    }
    if (enums.empty()) {
        return;
    }
    const std::size_t pin = enums[in.below(static_cast<uint32_t>(enums.size()))];
    const auto value = static_cast<int16_t>(in.word());
    std::memcpy(instance.described[pin].variable, &value, sizeof value);
    if (in.byte() % 4 != 0) {
        sendPinStatus(instance, static_cast<int32_t>(pin), anyStatus(in));
    }
}

void runSession(fuzzing::ByteReader& in) {
    budget = Budget{};
    while (!in.done()) {
        const uint8_t op = in.byte();
        Instance& instance = instances[in.below(MaxInstances)];
        if (op % 16 == 0 || instance.record == nullptr) {
            makeInstance(instance, in);
            continue;
        }
        HostModuleRecord* record = instance.record;
        switch (op % 16) {
            case 1:
                record->dispatcher(record, static_cast<int32_t>(ModuleOpcode::SetSampleRate),
                                   in.integer(), 0, nullptr, anyFloat(in));
                break;
            case 2:
                record->dispatcher(record, static_cast<int32_t>(ModuleOpcode::SetBlockSize), 0,
                                   in.byte() % 2 == 0
                                       ? static_cast<int32_t>(in.below(MaxFrames + 1))
                                       : in.integer(),
                                   nullptr, 0.0f);
                break;
            case 3:
                instance.clock = in.integer();
                if (++budget.opens <= MaxOpens) {
                    record->dispatcher(record, static_cast<int32_t>(ModuleOpcode::Open), 0, 0,
                                       nullptr, 0.0f);
                }
                break;
            case 4:
            case 5:
                writeAudio(instance, in);
                break;
            case 6:
                writeEnum(instance, in);
                break;
            case 7: {
                const bool heldPin = in.byte() % 2 == 0;
                const int32_t pin = heldPin ? static_cast<int32_t>(in.below(
                                                  static_cast<uint32_t>(instance.buffers.size())))
                                            : in.integer();
                sendPinStatus(instance, pin, anyStatus(in));
                break;
            }
            case 8:
                sendOpcode(instance, in);
                break;
            case 9:
                sendEvent(instance, in);
                break;
            case 10:
            case 11: {
                // The offset names a sample of the buffers even for a call of no samples: the
                // oscillator plans such a call from the controls there.
                const auto offset =
                    static_cast<int32_t>(in.below(static_cast<uint32_t>(instance.capacity)));
                const auto frames = static_cast<int32_t>(
                    in.below(static_cast<uint32_t>(instance.capacity - offset) + 1));
                process(instance, offset, frames);
                break;
            }
            case 12: {
                const int blocks = 1 + in.byte() % 8;
                for (int block = 0; block < blocks; ++block) {
                    process(instance, 0, instance.capacity);
                }
                break;
            }
            case 13:
                instance.clock = in.integer();
                break;
            case 14: {
                ModuleDescriptor descriptor;
                std::memset(&descriptor, 0x5A, sizeof descriptor);
                const int32_t index = in.byte() % 2 == 0 ? 0 : in.integer();
                const int32_t answer = library->getModuleProperties()(index, &descriptor);
                if ((index == 0) != (answer == 1)) {
                    fault("getModuleProperties answers wrongly for module index", index);
                }
                break;
            }
            default:
                closeInstance(instance);
                break;
        }
    }
    for (auto& instance : instances) {
        closeInstance(instance);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* path = std::getenv("MODULES_FUZZ_PLUGIN");
    std::string error;
    library = host::PluginLibrary::load(path != nullptr ? path : FUZZ_PLUGIN, error);
    if (!library) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzzing::ByteReader in(data, size);
    runSession(in);
    return 0;
}
