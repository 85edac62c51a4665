// A run-time pin: the frame's view of one of a module's inputs or outputs.
#pragma once

#include <cstdint>

#include "module_interface.h"

class AudioModule;

class Pin {
  public:
    virtual ~Pin() = default;

    // Binds the pin. Without a variable the pin gets storage of its own for its data type; an
    // Audio pin then asks the host for its buffer (GetPinBuffer).
    void init(AudioModule* owner, int32_t index, int32_t dataType, void* variable);

    // The frame's handling of a PinStatusEvent: store, tell the owner, then OneOff returns to Idle.
    void receiveStatus(int32_t newStatus);

    // SendPinStatus with the pin's index; the time travels in the pointer argument.
    void sendStatus(int32_t time, int32_t newStatus);
    // SendPinNotice with the pin's index, `second` as value and `first` in the pointer argument.
    void sendNotice(int32_t first, int32_t second);
    // QueryPin: true for a non-zero answer.
    bool queryPin();
    // The sample of the pin's buffer at the host's current sample time; 0 without a buffer or
    // when that time lies outside the block the buffer holds.
    float currentSample();

    bool isBound() const { return owner != nullptr; }
    int32_t getIndex() const { return index; }
    int32_t getStatus() const { return status; }
    int32_t getDataType() const { return dataType; }
    void* getVariable() const { return variable; }

  private:
    void* variable = nullptr;
    AudioModule* owner = nullptr;
    int32_t index = 0;
    int32_t status = static_cast<int32_t>(PinStatus::Idle);
    int32_t dataType = 0;
    // Pointer-size so that an Audio pin's own storage holds a buffer address.
    union Storage {
        float* buffer;
        int16_t enumValue;
        uint8_t byteValue;
        int32_t wordValue;
        intptr_t raw;
    } storage = {};
};
