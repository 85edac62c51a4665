// The base class of every module: owns the host record, the pins and the process binding, and
// turns the host's numbered requests and events into virtual calls.
#pragma once

#include <cstdint>

#include "module_interface.h"
#include "pin.h"
#include "process_binding.h"

class AudioModule;

// What a DeferredCall event carries in param3: a plain function, so that it fits the pointer-size
// field in every build (a pointer to member does not).
using DeferredFunction = void (*)(AudioModule& module);

class AudioModule {
  public:
    AudioModule(HostCallback callback, void* hostHandle);
    AudioModule(const AudioModule&) = delete;
    AudioModule& operator=(const AudioModule&) = delete;

    // The virtual operations, in slot order.
    virtual ~AudioModule();
    virtual void onPinStatus(Pin& pin);
    virtual void handleEvent(const ModuleEvent& event);
    virtual ModuleResult dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                  float opt);
    virtual void open();
    virtual void close();
    virtual void reservedHookA(int32_t first, int32_t second);
    virtual void setSampleRate(float rate);
    virtual void setBlockSize(int32_t size);
    virtual float getSampleRate() const;
    virtual int32_t getBlockSize() const;
    virtual bool getPinProperties(int32_t index, PinDescriptor& descriptor);
    virtual bool reservedHookB(int32_t value);
    virtual bool reservedHookC(int32_t value);
    virtual void onHostNotice();
    virtual void onTimedMessage(int32_t timeStamp, int32_t param1, int16_t param2);
    virtual void onHostMessage(int32_t value, int32_t index, void* ptr);

    HostModuleRecord* hostRecord() { return &record; }

    // The one way to the host: 0 without a callback.
    ModuleResult callHost(HostOpcode opcode, int32_t index = 0, int32_t value = 0,
                          void* ptr = nullptr, float opt = 0.0f);
    int32_t getSampleClock();

    // Clears the descriptor, then asks getPinProperties.
    bool queryPinDescriptor(int32_t index, PinDescriptor& descriptor);
    // The bound pin at that index, or null outside the array or for a pin never bound.
    Pin* getPin(int32_t index);

    // Makes `binding` current; the host hears ProcessFunctionChanged only on a real change.
    void setProcessFunction(const ProcessBinding& binding);

    void postEvent(int32_t timeStamp, EventKind kind, int32_t param1, int32_t param2,
                   intptr_t param3);
    // Posts a DeferredCall; when the host hands it back, Method runs on this instance.
    template <auto Method>
    void scheduleCall(int32_t timeStamp) {
        postEvent(timeStamp, EventKind::DeferredCall, 0, 0,
                  reinterpret_cast<intptr_t>(&deferredThunk<Method>));
    }

  private:
    template <class Member>
    struct OwnerOf;
    template <class Module>
    struct OwnerOf<void (Module::*)()> {
        using type = Module;
    };
    template <auto Method>
    static void deferredThunk(AudioModule& module) {
        using Module = typename OwnerOf<decltype(Method)>::type;
        (static_cast<Module&>(module).*Method)();
    }

    void releasePins();

    HostCallback hostCallback;
    HostModuleRecord record;
    float sampleRate;
    int32_t blockSize;
    Pin* pins;
    ProcessBinding processBinding;
    int32_t pinCount;  // length of `pins`; the frame's own, never shown to the host
};

// The instance behind a process function's `object` argument.
template <class Module>
Module& moduleFrom(void* object) {
    return static_cast<Module&>(*static_cast<AudioModule*>(object));
}
