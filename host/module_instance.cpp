/*
 * Hosts one module instance made through a loaded library's makeModule. create keeps the returned
 * record, and dispatch, process and sendEvent call through its dispatcher, process and event
 * entries. The static callback turns the record's hostHandle back into the instance, logs the
 * request and passes it to answer. answer replies from values the host set beforehand (pin count,
 * sample clock, pin clocks, query answer, connected buffers) and records statuses, sleep requests
 * and posted events. connect and setEnum reach only pins already in pinList, so describePins must
 * run first. Once close clears the record, close and deliverPostedEvents stop calling into the
 * module.
 */
#include "module_instance.h"

#include <cstring>

namespace host {

std::optional<ModuleInfo> readModuleInfo(const PluginLibrary& library, std::string& error) {
    ModuleDescriptor descriptor;
    // Zeroing the descriptor makes any text the library leaves unset read as null, which the check
    // below then rejects.
    std::memset(&descriptor, 0, sizeof descriptor);
    // Only a return of exactly 1 counts as success; 0 and every other value fail.
    if (library.getModuleProperties()(0, &descriptor) != 1) {
        error = library.path() + ": getModuleProperties refused module 0";
        return std::nullopt;
    }
    if (descriptor.name == nullptr || descriptor.identifier == nullptr ||
        descriptor.about == nullptr) {
        error = library.path() + ": the descriptor leaves name, identifier or about empty";
        return std::nullopt;
    }
    // The texts are copied into std::string here, so the ModuleInfo keeps no pointer into the
    // library's memory.
    return ModuleInfo{descriptor.name, descriptor.identifier, descriptor.about,
                      descriptor.interfaceVersion};
}

std::unique_ptr<ModuleInstance> ModuleInstance::create(const PluginLibrary& library,
                                                       std::string& error, int32_t moduleIndex,
                                                       int32_t hostType, bool withCallback) {
    // The instance exists before makeModule is called so that its address can be passed as the
    // host handle that callback later casts back.
    std::unique_ptr<ModuleInstance> instance(new ModuleInstance());
    instance->moduleRecord = library.makeModule()(
        moduleIndex, hostType, withCallback ? &ModuleInstance::callback : nullptr, instance.get());
    if (instance->moduleRecord == nullptr) {
        error = library.path() + ": makeModule refused to make an instance";
        // Returning null destroys the instance, and its destructor calls close. Here the record is
        // already null, so no Close is sent.
        return nullptr;
    }
    if (instance->moduleRecord->magic != MODULE_RECORD_MAGIC) {
        error = library.path() + ": the record from makeModule lacks the magic number";
        // This must happen before the return: the destructor's close would otherwise dispatch
        // Close through the unchecked record.
        instance->moduleRecord = nullptr;  // not a record we may call into
        return nullptr;
    }
    return instance;
}

ModuleInstance::~ModuleInstance() {
    close();
}

ModuleResult ModuleInstance::dispatch(ModuleOpcode opcode, int32_t index, int32_t value, void* ptr,
                                      float opt) {
    // The record itself goes back as the first argument, and the opcode travels as a plain int32.
    return moduleRecord->dispatcher(moduleRecord, static_cast<int32_t>(opcode), index, value, ptr,
                                    opt);
}

void ModuleInstance::setSampleRate(float rate) {
    dispatch(ModuleOpcode::SetSampleRate, 0, 0, nullptr, rate);
}

void ModuleInstance::setBlockSize(int32_t size) {
    dispatch(ModuleOpcode::SetBlockSize, 0, size);
}

void ModuleInstance::open() {
    dispatch(ModuleOpcode::Open);
    // opened is set whatever Open returns.
    opened = true;
}

ModuleResult ModuleInstance::close() {
    if (moduleRecord == nullptr) {
        return 0;
    }
    const ModuleResult result = dispatch(ModuleOpcode::Close);
    // Clearing the record after Close makes a second close, including the destructor's, return 0
    // without calling the module.
    moduleRecord = nullptr;
    opened = false;
    return result;
}

void ModuleInstance::process(int32_t bufferOffset, int32_t sampleFrames) {
    moduleRecord->process(moduleRecord->object, bufferOffset, sampleFrames);
}

void ModuleInstance::sendEvent(const ModuleEvent& event) {
    moduleRecord->event(moduleRecord->object, &event);
}

void ModuleInstance::sendPinStatus(int32_t pin, PinStatus status, int32_t time) {
    sleeping = false;  // a pin change wakes a sleeping instance
    // The status goes in the third field and the pin in the fifth; the remaining fields are 0.
    sendEvent(ModuleEvent{time, static_cast<int32_t>(EventKind::PinStatusEvent),
                          static_cast<int32_t>(status), 0, pin, 0});
}

const std::vector<PinInfo>& ModuleInstance::describePins(int32_t limit) {
    // Each call starts over, so pins from an earlier description never linger.
    pinList.clear();
    for (int32_t index = 0; index < limit; ++index) {
        PinDescriptor descriptor;
        // The descriptor is zeroed for each index, so pointers left by the previous pin cannot
        // carry over.
        std::memset(&descriptor, 0, sizeof descriptor);
        if (dispatch(ModuleOpcode::GetPinProperties, index, 0, &descriptor) == 0) {
            // The first refusal ends the list, so indices stay contiguous from 0 and a pin's index
            // equals its position.
            break;
        }
        PinInfo info;
        info.index = index;
        info.variable = descriptor.variable;
        info.direction = descriptor.direction;
        info.dataType = descriptor.dataType;
        // A null name becomes empty, whereas a null default or range text stays absent, so "none"
        // and "" remain distinct.
        info.name = descriptor.name != nullptr ? descriptor.name : "";
        if (descriptor.defaultValue != nullptr) {
            info.defaultText = descriptor.defaultValue;
        }
        if (descriptor.rangeText != nullptr) {
            info.rangeText = descriptor.rangeText;
        }
        info.flags = descriptor.flags;
        if (info.isEnum() && info.rangeText) {
            // An Enum pin whose range text does not parse gets no choices rather than failing the
            // description.
            info.choices = parseEnumChoices(*info.rangeText).value_or(std::vector<EnumChoice>{});
        }
        pinList.push_back(std::move(info));
    }
    return pinList;
}

int32_t ModuleInstance::findPin(const std::string& name) const {
    for (const auto& pin : pinList) {
        // With duplicate names, the first described pin wins.
        if (pin.name == name) {
            return pin.index;
        }
    }
    return -1;
}

void ModuleInstance::connect(int32_t pin, float* buffer) {
    // The buffer is kept for any pin number, even one never described. For example, connect(5,
    // buf) with three pins described answers GetPinBuffer for 5 but writes no variable.
    buffers[pin] = buffer;
    if (pin >= 0 && pin < static_cast<int32_t>(pinList.size()) && pinList[pin].isAudio() &&
        pinList[pin].variable != nullptr) {
        *static_cast<float**>(pinList[pin].variable) = buffer;
    }
}

void ModuleInstance::setEnum(int32_t pin, int16_t value, int32_t time) {
    if (pin >= 0 && pin < static_cast<int32_t>(pinList.size()) && pinList[pin].isEnum() &&
        pinList[pin].variable != nullptr) {
        *static_cast<int16_t*>(pinList[pin].variable) = value;
    }
    // The OneOff status is sent even when no variable was written.
    sendPinStatus(pin, PinStatus::OneOff, time);
}

std::vector<HostRequest> ModuleInstance::requestsOf(HostOpcode opcode) const {
    std::vector<HostRequest> matching;
    for (const auto& request : requestLog) {
        if (request.opcode == static_cast<int32_t>(opcode)) {
            matching.push_back(request);
        }
    }
    return matching;
}

std::optional<int32_t> ModuleInstance::announcedStatus(int32_t pin) const {
    const auto found = statuses.find(pin);
    if (found == statuses.end()) {
        return std::nullopt;
    }
    return found->second;
}

void ModuleInstance::deliverPostedEvents(int32_t time) {
    // Events are split by stamp with their order kept. For example, stamps 0, 10 and 5 with time 5
    // send 0 then 5 and keep 10.
    std::vector<ModuleEvent> due;
    std::vector<ModuleEvent> later;
    for (const auto& event : posted) {
        (event.timeStamp <= time ? due : later).push_back(event);
    }
    // posted is replaced before any event is sent, so events the module posts while handling these
    // land in the new list and wait for a later call.
    posted = std::move(later);
    for (const auto& event : due) {
        // If handling an event leads to Close, sending stops here.
        if (moduleRecord == nullptr) {
            return;
        }
        sendEvent(event);
    }
}

ModuleResult MODULE_CALL ModuleInstance::callback(HostModuleRecord* record, int32_t opcode,
                                                  int32_t index, int32_t value, void* ptr,
                                                  float opt) {
    // Requests without a record or host handle are neither logged nor answered, and get 0.
    if (record == nullptr || record->hostHandle == nullptr) {
        return 0;
    }
    auto* self = static_cast<ModuleInstance*>(record->hostHandle);
    // The pointer is logged as an integer, and the record's process entry is captured at arrival,
    // so a ProcessFunctionChanged shows up in later entries.
    self->requestLog.push_back(
        HostRequest{opcode, index, value, reinterpret_cast<intptr_t>(ptr), opt, record->process});
    return self->answer(opcode, index, value, ptr);
}

ModuleResult ModuleInstance::answer(int32_t opcode, int32_t index, int32_t value, void* ptr) {
    switch (static_cast<HostOpcode>(opcode)) {
        case HostOpcode::SendPinStatus:
            // Only the last status per pin index is kept, and earlier ones are overwritten.
            statuses[index] = value;
            return 0;
        case HostOpcode::QueryPin:
            return queryAnswer;
        case HostOpcode::GetSampleClock:
            return sampleClock;
        case HostOpcode::SendPinNotice:
            return 0;
        case HostOpcode::GetPinBuffer: {
            const auto found = buffers.find(index);
            // The buffer address itself is the answer, cast to ModuleResult.
            return found == buffers.end() ? 0 : reinterpret_cast<ModuleResult>(found->second);
        }
        case HostOpcode::GetPinClock: {
            const auto found = pinClocks.find(index);
            return found == pinClocks.end() ? 0 : found->second;
        }
        case HostOpcode::RequestSleep:
            // This stays set until wake or sendPinStatus clears it.
            sleeping = true;
            return 0;
        case HostOpcode::GetPinCount:
            // An explicitly set count wins even when it is 0; only when none was set does the
            // number of described pins answer.
            return pinCountAnswer ? *pinCountAnswer : static_cast<int32_t>(pinList.size());
        case HostOpcode::PostEvent:
            if (ptr != nullptr) {
                // The event is copied, so the module's own memory may change afterwards; a null
                // pointer posts nothing.
                posted.push_back(*static_cast<const ModuleEvent*>(ptr));
            }
            return 0;
        case HostOpcode::ProcessFunctionChanged:
            return 0;
    }
    (void)value;
    // Opcodes without a case fall through to 0.
    return 0;
}

}  // namespace host
