/*
 * Makes a C++ object answer a host through a plain record: the constructor fills the record with
 * this object and three entry functions, and the host then reaches the object only through
 * dispatcherEntry, eventEntry and the record's process pointer. Dispatch maps each opcode to a
 * virtual hook, and most of the defaults here do nothing. Open asks the host for the pin count and
 * builds the pin array from getPinProperties. Close deletes the object, so the host must stop
 * using the record from then on. setProcessFunction keeps the record's process pointer in step
 * with the binding and tells the host when it changes.
 */
#include "audio_module.h"

#include <cstring>
#include <new>

#include "module_library.h"

namespace {

constexpr float DefaultSampleRate = 44100.0f;
constexpr int32_t DefaultBlockSize = 1024;

// Shared by every instance of a library that answers GetProcessBinding; overwritten per request.
ProcessBindingInfo processBindingInfo;

ModuleResult MODULE_CALL dispatcherEntry(HostModuleRecord* record, int32_t opcode, int32_t index,
                                         int32_t value, void* ptr, float opt) {
    return static_cast<AudioModule*>(record->object)->dispatch(opcode, index, value, ptr, opt);
}

void MODULE_CALL eventEntry(void* object, const ModuleEvent* event) {
    if (event != nullptr) {
        static_cast<AudioModule*>(object)->handleEvent(*event);
    }
}

// The process entry until setProcessFunction installs another, so a host that calls process early
// runs nothing.
void MODULE_CALL processNothing(void*, int32_t, int32_t) {}

}  // namespace

AudioModule::AudioModule(HostCallback callback, void* hostHandle)
    : hostCallback(callback),
      record(),
      sampleRate(DefaultSampleRate),
      blockSize(DefaultBlockSize),
      pins(nullptr),
      processBinding(bindingOf(processNothing)),
      pinCount(0) {
    // Zeroes every field the lines below leave unset, padding included, before the host sees the
    // record.
    std::memset(&record, 0, sizeof record);
    record.magic = MODULE_RECORD_MAGIC;
    record.version = 1;
    record.hostHandle = hostHandle;
    record.object = this;
    record.dispatcher = dispatcherEntry;
    record.process = processBinding.function;
    record.event = eventEntry;
}

AudioModule::~AudioModule() {
    releasePins();
}

void AudioModule::releasePins() {
    delete[] pins;
    pins = nullptr;
    pinCount = 0;
}

void AudioModule::onPinStatus(Pin&) {}

void AudioModule::handleEvent(const ModuleEvent& event) {
    switch (static_cast<EventKind>(event.kind)) {
        case EventKind::PinStatusEvent:
            // Events before Open, outside the array or for unbound pins are ignored.
            if (event.param3 >= 0 && event.param3 < pinCount) {
                if (Pin* pin = getPin(static_cast<int32_t>(event.param3))) {
                    pin->receiveStatus(event.param1);
                }
            }
            break;
        case EventKind::TimedMessage:
            onTimedMessage(event.timeStamp, event.param1, static_cast<int16_t>(event.param2));
            break;
        case EventKind::DeferredCall:
            if (event.param3 != 0) {
                // param3 carries a function pointer, which is called with this module; zero means
                // no call.
                reinterpret_cast<DeferredFunction>(event.param3)(*this);
            }
            break;
        default:
            break;
    }
}

ModuleResult AudioModule::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                   float opt) {
    switch (static_cast<ModuleOpcode>(opcode)) {
        case ModuleOpcode::Open:
            open();
            return 0;
        case ModuleOpcode::Close:
            close();
            // The object is gone after this line, record included; returning 1 is the last step
            // and touches no member.
            delete this;
            return 1;
        case ModuleOpcode::SetSampleRate:
            setSampleRate(opt);
            return 0;
        case ModuleOpcode::SetBlockSize:
            setBlockSize(value);
            return 0;
        case ModuleOpcode::GetPinProperties:
            if (ptr == nullptr) {
                return 0;
            }
            return getPinProperties(index, *static_cast<PinDescriptor*>(ptr)) ? 1 : 0;
        case ModuleOpcode::HostNotice:
            onHostNotice();
            return 0;
        case ModuleOpcode::HostMessage:
            onHostMessage(value, index, ptr);
            return 0;
        case ModuleOpcode::GetProcessBinding:
            // Libraries that do not set answersProcessBinding answer 0, as for an unknown opcode.
            if (!moduleLibrary.answersProcessBinding) {
                return 0;
            }
            processBindingInfo.version = 1;
            processBindingInfo.bindingSize = sizeof(ProcessBinding);
            processBindingInfo.binding = &processBinding;
            processBindingInfo.reserved = 0;
            return reinterpret_cast<ModuleResult>(&processBindingInfo);
    }
    return 0;
}

void AudioModule::open() {
    // A repeated Open starts from a fresh array.
    releasePins();
    const auto count = static_cast<int32_t>(callHost(HostOpcode::GetPinCount));
    if (count <= 0) {
        return;
    }
    // On a failed allocation pinCount stays 0 from releasePins, so getPin returns null and pin
    // events are ignored.
    pins = new (std::nothrow) Pin[count];
    if (pins == nullptr) {
        return;
    }
    pinCount = count;

    PinDescriptor descriptor;
    int32_t built = 0;
    // Stops at the first index getPinProperties refuses. With count 10 and three pins described,
    // built is 3; pins 3 to 9 are then filled below only if pin 2 has the auto-repeat flag, and
    // otherwise they stay unbound and getPin gives null for them.
    while (built < count && queryPinDescriptor(built, descriptor)) {
        pins[built].init(this, built, descriptor.dataType, descriptor.variable);
        ++built;
    }
    if (built == 0 || built == count) {
        return;
    }
    // Queries the last described pin again because the refused query at `built` cleared
    // descriptor.
    queryPinDescriptor(built - 1, descriptor);
    if ((descriptor.flags & PIN_FLAG_AUTO_REPEAT) != 0) {
        for (int32_t i = built; i < count; ++i) {
            // Repeated pins take the type of the last described pin but get no variable.
            pins[i].init(this, i, descriptor.dataType, nullptr);
        }
    }
}

void AudioModule::close() {}

void AudioModule::reservedHookA(int32_t, int32_t) {}

void AudioModule::setSampleRate(float rate) {
    sampleRate = rate;
}

void AudioModule::setBlockSize(int32_t size) {
    blockSize = size;
}

float AudioModule::getSampleRate() const {
    return sampleRate;
}

int32_t AudioModule::getBlockSize() const {
    return blockSize;
}

bool AudioModule::getPinProperties(int32_t, PinDescriptor&) {
    return false;
}

bool AudioModule::reservedHookB(int32_t) {
    return false;
}

bool AudioModule::reservedHookC(int32_t) {
    return false;
}

void AudioModule::onHostNotice() {}

void AudioModule::onTimedMessage(int32_t, int32_t, int16_t) {}

void AudioModule::onHostMessage(int32_t, int32_t, void*) {}

ModuleResult AudioModule::callHost(HostOpcode opcode, int32_t index, int32_t value, void* ptr,
                                   float opt) {
    // Without a callback every host query answers 0, so open() builds no pins and the sample clock
    // reads 0.
    if (hostCallback == nullptr) {
        return 0;
    }
    return hostCallback(&record, static_cast<int32_t>(opcode), index, value, ptr, opt);
}

int32_t AudioModule::getSampleClock() {
    return static_cast<int32_t>(callHost(HostOpcode::GetSampleClock));
}

bool AudioModule::queryPinDescriptor(int32_t index, PinDescriptor& descriptor) {
    std::memset(&descriptor, 0, sizeof descriptor);
    return getPinProperties(index, descriptor);
}

Pin* AudioModule::getPin(int32_t index) {
    if (index < 0 || index >= pinCount || !pins[index].isBound()) {
        return nullptr;
    }
    return &pins[index];
}

void AudioModule::setProcessFunction(const ProcessBinding& binding) {
    // An unchanged binding neither touches the record nor calls the host.
    if (sameBinding(binding, processBinding)) {
        return;
    }
    processBinding = binding;
    record.process = binding.function;
    callHost(HostOpcode::ProcessFunctionChanged);
}

void AudioModule::postEvent(int32_t timeStamp, EventKind kind, int32_t param1, int32_t param2,
                            intptr_t param3) {
    ModuleEvent event{timeStamp, static_cast<int32_t>(kind), param1, param2, param3, 0};
    callHost(HostOpcode::PostEvent, 0, 0, &event);
}
