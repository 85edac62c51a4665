/*
 * Holds at most one module instance, made through its entry point, and forwards host-side calls
 * into the record's dispatcher, process and event functions. The module's requests come back
 * through the static callback, which finds the host through record->hostHandle and passes them to
 * answer. answer counts each opcode, reports it to optional hooks and replies from the host's
 * state. Per-pin slots keep each pin's buffer, clock and last announced status. A fixed-capacity
 * queue holds posted events until deliverQueuedEvents sends those that are due.
 */
#include "module_host.h"

#include <cstring>

namespace host {

// A negative capacity gives an empty queue; delivering has the same size, so every due event fits.
ModuleHost::ModuleHost(int32_t eventCapacity)
    : queue(static_cast<std::size_t>(eventCapacity > 0 ? eventCapacity : 0)),
      delivering(queue.size()) {}

ModuleHost::~ModuleHost() {
    close();
}

ModuleHost::Made ModuleHost::make(MakeModuleEntry entry, int32_t moduleIndex, int32_t hostType,
                                  bool withCallback) {
    close();  // a host holds one instance at a time
    // this goes with the call; callback later expects to find the host in record->hostHandle.
    HostModuleRecord* made =
        entry(moduleIndex, hostType, withCallback ? &ModuleHost::callback : nullptr, this);
    if (made == nullptr) {
        return Made::Refused;
    }
    // A record without the magic is not kept, so moduleRecord stays null.
    if (made->magic != MODULE_RECORD_MAGIC) {
        return Made::NoMagic;  // not a record we may call into
    }
    moduleRecord = made;
    return Made::Yes;
}

ModuleResult ModuleHost::dispatch(ModuleOpcode opcode, int32_t index, int32_t value, void* ptr,
                                  float opt) {
    // Calls through moduleRecord, so it is usable only after make returned Yes and before close.
    return moduleRecord->dispatcher(moduleRecord, static_cast<int32_t>(opcode), index, value, ptr,
                                    opt);
}

void ModuleHost::setSampleRate(float rate) {
    dispatch(ModuleOpcode::SetSampleRate, 0, 0, nullptr, rate);
}

void ModuleHost::setBlockSize(int32_t size) {
    dispatch(ModuleOpcode::SetBlockSize, 0, size);
}

void ModuleHost::open() {
    dispatch(ModuleOpcode::Open);
    opened = true;
}

ModuleResult ModuleHost::close() {
    // With no record, close returns 0 without dispatching, so closing twice or destroying after
    // close does nothing more.
    if (moduleRecord == nullptr) {
        return 0;
    }
    const ModuleResult result = dispatch(ModuleOpcode::Close);
    moduleRecord = nullptr;
    opened = false;
    return result;
}

void ModuleHost::process(int32_t bufferOffset, int32_t sampleFrames) {
    moduleRecord->process(moduleRecord->object, bufferOffset, sampleFrames);
}

void ModuleHost::sendEvent(const ModuleEvent& event) {
    moduleRecord->event(moduleRecord->object, &event);
}

void ModuleHost::sendPinStatus(int32_t pin, PinStatus status, int32_t time) {
    sleeping = false;  // a pin change wakes a sleeping instance
    sendEvent(ModuleEvent{time, static_cast<int32_t>(EventKind::PinStatusEvent),
                          static_cast<int32_t>(status), 0, pin, 0});
}

const std::vector<PinInfo>& ModuleHost::describePins(int32_t limit) {
    // Slots grow to the pin count but never shrink, so buffers already connected stay in place.
    pinList = host::describePins(moduleRecord, limit);
    reservePinSlots(static_cast<int32_t>(pinList.size()));
    return pinList;
}

int32_t ModuleHost::findPin(const std::string& name) const {
    for (const auto& pin : pinList) {
        if (pin.name == name) {
            return pin.index;
        }
    }
    return -1;
}

void ModuleHost::reservePinSlots(int32_t count) {
    if (count > static_cast<int32_t>(slots.size())) {
        slots.resize(static_cast<std::size_t>(count));
    }
}

ModuleHost::PinSlot* ModuleHost::slot(int32_t pin) {
    return pin >= 0 && pin < static_cast<int32_t>(slots.size()) ? &slots[pin] : nullptr;
}

void ModuleHost::connect(int32_t pin, float* buffer) {
    if (pin < 0) {
        return;
    }
    // The slot is recorded even for undescribed pins; the pin's own variable is written only for a
    // described audio pin that has one.
    reservePinSlots(pin + 1);
    slots[pin].buffer = buffer;
    if (pin < static_cast<int32_t>(pinList.size()) && pinList[pin].isAudio() &&
        pinList[pin].variable != nullptr) {
        *static_cast<float**>(pinList[pin].variable) = buffer;
    }
}

void ModuleHost::writeEnum(int32_t pin, int16_t value) {
    if (pin >= 0 && pin < static_cast<int32_t>(pinList.size()) && pinList[pin].isEnum() &&
        pinList[pin].variable != nullptr) {
        // Copies exactly the two bytes of the int16_t into the pin's variable.
        std::memcpy(pinList[pin].variable, &value, sizeof value);
    }
}

void ModuleHost::setEnum(int32_t pin, int16_t value, int32_t time) {
    writeEnum(pin, value);
    sendPinStatus(pin, PinStatus::OneOff, time);
}

void ModuleHost::setPinCount(int32_t count) {
    pinCountAnswer = count;
    pinCountSet = true;
}

void ModuleHost::setPinClock(int32_t pin, int32_t clock) {
    if (PinSlot* found = slot(pin)) {
        found->clock = clock;
    }
}

std::optional<int32_t> ModuleHost::announcedStatus(int32_t pin) const {
    // Empty until the module has announced a status for this pin through SendPinStatus.
    if (pin < 0 || pin >= static_cast<int32_t>(slots.size()) || !slots[pin].announced) {
        return std::nullopt;
    }
    return slots[pin].status;
}

int64_t ModuleHost::requestCount(HostOpcode opcode) const {
    const auto code = static_cast<int32_t>(opcode);
    return code >= 0 && code < static_cast<int32_t>(requestCounts.size())
               ? requestCounts[static_cast<std::size_t>(code)]
               : 0;
}

void ModuleHost::deliverQueuedEvents(int32_t time) {
    int32_t due = 0;
    int32_t kept = 0;
    // Splits the queue in one pass: due events go to delivering in order, and the rest are packed
    // to the front of queue. Stamps 5, 20, 8 at time 10 deliver 5 then 8 and keep 20.
    for (int32_t i = 0; i < queued; ++i) {
        if (queue[i].timeStamp <= time) {
            delivering[due++] = queue[i];
        } else {
            queue[kept++] = queue[i];
        }
    }
    // The count is cut before sending, so events posted during delivery go after the kept ones and
    // wait for a later call.
    queued = kept;
    // Stops early if the module is closed during delivery.
    for (int32_t i = 0; i < due && moduleRecord != nullptr; ++i) {
        sendEvent(delivering[i]);
    }
}

ModuleResult MODULE_CALL ModuleHost::callback(HostModuleRecord* record, int32_t opcode,
                                              int32_t index, int32_t value, void* ptr, float opt) {
    if (record == nullptr || record->hostHandle == nullptr) {
        return 0;
    }
    return static_cast<ModuleHost*>(record->hostHandle)
        ->answer(*record, opcode, index, value, ptr, opt);
}

ModuleResult ModuleHost::answer(const HostModuleRecord& record, int32_t opcode, int32_t index,
                                int32_t value, void* ptr, float opt) {
    // Opcodes outside the counter table are still answered but not counted.
    if (opcode >= 0 && opcode < static_cast<int32_t>(requestCounts.size())) {
        ++requestCounts[static_cast<std::size_t>(opcode)];
    }
    // The module's own record, which may still be on its way here from makeModule.
    if (hooks != nullptr) {
        hooks->onRequest(opcode, index, value, ptr, opt, record.process);
    }
    switch (static_cast<HostOpcode>(opcode)) {
        case HostOpcode::SendPinStatus:
            // The status is stored only for an existing slot, but hooks hear of it either way.
            if (PinSlot* found = slot(index)) {
                found->status = value;
                found->announced = true;
            }
            if (hooks != nullptr) {
                hooks->onPinStatus(index, value,
                                   static_cast<int32_t>(reinterpret_cast<intptr_t>(ptr)));
            }
            return 0;
        case HostOpcode::QueryPin:
            return queryAnswer;
        case HostOpcode::GetSampleClock:
            return sampleClock;
        case HostOpcode::SendPinNotice:
            return 0;
        case HostOpcode::GetPinBuffer: {
            const PinSlot* found = slot(index);
            return found != nullptr ? reinterpret_cast<ModuleResult>(found->buffer) : 0;
        }
        case HostOpcode::GetPinClock: {
            const PinSlot* found = slot(index);
            return found != nullptr ? found->clock : 0;
        }
        case HostOpcode::RequestSleep:
            sleeping = true;
            if (hooks != nullptr) {
                hooks->onSleepRequest();
            }
            return 0;
        case HostOpcode::GetPinCount:
            // An answer set through setPinCount overrides the described count.
            return pinCountSet ? pinCountAnswer : static_cast<int32_t>(pinList.size());
        case HostOpcode::PostEvent:
            if (ptr != nullptr) {
                const auto& event = *static_cast<const ModuleEvent*>(ptr);
                // When the queue is full the event is dropped and counted, and hooks still see it.
                if (queued < static_cast<int32_t>(queue.size())) {
                    queue[queued++] = event;
                } else {
                    ++dropped;
                }
                if (hooks != nullptr) {
                    hooks->onPostedEvent(event);
                }
            }
            return 0;
        case HostOpcode::ProcessFunctionChanged:
            if (hooks != nullptr) {
                hooks->onProcessFunctionChanged(record.process);
            }
            return 0;
    }
    // Opcodes not handled in the switch get 0.
    return 0;
}

}  // namespace host
