/*
 * Binds a pin to its owning module and value, keeps the status the frame hands it, and turns the
 * pin's requests into host calls through the owner's callHost. init must run first, because
 * receiveStatus and the host requests dereference the owner it sets.
 */
#include "pin.h"

#include "audio_module.h"

void Pin::init(AudioModule* pinOwner, int32_t pinIndex, int32_t pinDataType, void* pinVariable) {
    owner = pinOwner;
    index = pinIndex;
    status = static_cast<int32_t>(PinStatus::Idle);
    dataType = pinDataType;
    // Zeroes the whole pointer-size union, so a narrower member written later leaves no stale high
    // bytes.
    storage.raw = 0;
    variable = pinVariable;
    if (variable != nullptr) {
        return;
    }
    switch (static_cast<PinDataType>(dataType)) {
        case PinDataType::Enum:
            storage.enumValue = 0;
            variable = &storage.enumValue;
            break;
        case PinDataType::Byte:
            storage.byteValue = 0;
            variable = &storage.byteValue;
            break;
        case PinDataType::Audio:
            // The host's pointer-size answer becomes the buffer address, and variable then points
            // at that address, the float** that currentSample reads.
            storage.buffer =
                reinterpret_cast<float*>(owner->callHost(HostOpcode::GetPinBuffer, index));
            variable = &storage.buffer;
            break;
        case PinDataType::Word:
            storage.wordValue = 0;
            variable = &storage.wordValue;
            break;
        default:
            break;  // no storage: the variable stays null
    }
}

void Pin::receiveStatus(int32_t newStatus) {
    // Set before the callback so that onPinStatus reads the new status through getStatus.
    status = newStatus;
    owner->onPinStatus(*this);
    if (newStatus == static_cast<int32_t>(PinStatus::OneOff)) {
        status = static_cast<int32_t>(PinStatus::Idle);
    }
}

void Pin::sendStatus(int32_t time, int32_t newStatus) {
    owner->callHost(HostOpcode::SendPinStatus, index, newStatus,
                    reinterpret_cast<void*>(static_cast<intptr_t>(time)));
}

void Pin::sendNotice(int32_t first, int32_t second) {
    owner->callHost(HostOpcode::SendPinNotice, index, second,
                    reinterpret_cast<void*>(static_cast<intptr_t>(first)));
}

bool Pin::queryPin() {
    return owner->callHost(HostOpcode::QueryPin, index) != 0;
}

float Pin::currentSample() {
    if (static_cast<PinDataType>(dataType) != PinDataType::Audio || variable == nullptr) {
        return 0.0f;
    }
    const float* buffer = *static_cast<float* const*>(variable);
    if (buffer == nullptr) {
        return 0.0f;
    }
    const auto now = static_cast<int32_t>(owner->callHost(HostOpcode::GetSampleClock));
    const auto start = static_cast<int32_t>(owner->callHost(HostOpcode::GetPinClock, index));
    // The buffer covers one block: clocks that point elsewhere must not read outside it.
    const int64_t position = static_cast<int64_t>(now) - start;
    // For example, now 1000, start 960 and block size 64 give position 40 and read buffer[40]; now
    // 1030 gives 70, past the block, so the answer is 0. The 64-bit difference cannot overflow.
    if (position < 0 || position >= owner->getBlockSize()) {
        return 0.0f;
    }
    return buffer[position];
}
