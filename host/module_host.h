// The host's side of one module instance, lean enough for a real-time thread. The callback it
// hands the module answers every request from storage that is fixed before Open: it allocates
// nothing, takes no lock and reports what the module sent to one HostListener. Standard library
// only; it needs no loaded library, just the plug-in's makeModule entry.
//
// Set-up (make, describePins, reservePinSlots, connect of a pin beyond the slots) allocates;
// everything after it, the module's requests included, does not.
//
// The host's answers:
//   GetPinCount     the count set with setPinCount, else the number of pins described
//   GetPinBuffer    the buffer last connected to that pin slot, else 0
//   GetSampleClock  the clock set with setSampleClock
//   GetPinClock     the clock set for that pin slot, else 0
//   QueryPin        the answer set with setQueryAnswer (0 at first)
//   SendPinStatus   kept per pin slot (announcedStatus), then listener.onPinStatus
//   RequestSleep    marks the instance asleep until wake or sendPinStatus, then
//                   listener.onSleepRequest
//   PostEvent       a copy queued (up to the capacity; more are counted as dropped), then
//                   listener.onPostedEvent
//   ProcessFunctionChanged  listener.onProcessFunctionChanged with the record's new process entry
// Every other request answers 0. A host made without a callback hears nothing.
//
// Calls of one ModuleHost, the module's own included, must not overlap.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module_interface.h"
#include "pin_description.h"

namespace host {

// What a hosted module sends, heard as it arrives. The hooks run inside the module's call to
// the host, possibly from its process function: none may call into the module, and one used on a
// real-time thread must not allocate or block either. Each does nothing unless overridden.
class HostListener {
  public:
    virtual ~HostListener() = default;
    // Every request, before the host answers it; `process` is the record's process entry then.
    virtual void onRequest(int32_t /*opcode*/, int32_t /*index*/, int32_t /*value*/, void* /*ptr*/,
                           float /*opt*/, ProcessFunction /*process*/) {}
    // SendPinStatus: `time` is the sample time the module passed in the pointer argument.
    virtual void onPinStatus(int32_t /*pin*/, int32_t /*status*/, int32_t /*time*/) {}
    virtual void onSleepRequest() {}
    // The event as the module posted it, valid during the call only.
    virtual void onPostedEvent(const ModuleEvent& /*event*/) {}
    virtual void onProcessFunctionChanged(ProcessFunction /*process*/) {}
};

class ModuleHost {
  public:
    static constexpr int32_t DefaultEventCapacity = 64;
    enum class Made { Yes, Refused, NoMagic };

    // `eventCapacity` posted events can wait in the queue at once (0: none are kept; the
    // listener still hears them).
    explicit ModuleHost(int32_t eventCapacity = DefaultEventCapacity);
    virtual ~ModuleHost();  // sends Close unless closed already
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

    // makeModule(moduleIndex, hostType) with this host's callback (without `withCallback`, a null
    // one: the instance then hears only zeros). Refused: the entry made none; NoMagic: the record
    // lacks the magic number and is left alone. An instance made before is closed first.
    Made make(MakeModuleEntry entry, int32_t moduleIndex = 0,
              int32_t hostType = MODULE_HOST_TYPE_AUDIO, bool withCallback = true);
    HostModuleRecord* record() const { return moduleRecord; }
    // The one listener (null: none); it must outlive its use here.
    void setListener(HostListener* listener) { hooks = listener; }

    // Host to module.
    ModuleResult dispatch(ModuleOpcode opcode, int32_t index = 0, int32_t value = 0,
                          void* ptr = nullptr, float opt = 0.0f);
    void setSampleRate(float rate);
    void setBlockSize(int32_t size);
    void open();
    // Close's result (0 when closed already); the record is gone afterwards.
    ModuleResult close();
    bool isOpen() const { return opened; }
    bool isClosed() const { return moduleRecord == nullptr; }
    void process(int32_t bufferOffset, int32_t sampleFrames);
    void sendEvent(const ModuleEvent& event);
    // A PinStatusEvent for `pin` at `time`; it also wakes a sleeping instance.
    void sendPinStatus(int32_t pin, PinStatus status, int32_t time = 0);

    // Set-up: reads the pin descriptors (pin_description.h) and sizes the pin slots to them.
    const std::vector<PinInfo>& describePins(int32_t limit = 4096);
    const std::vector<PinInfo>& pins() const { return pinList; }
    int32_t findPin(const std::string& name) const;  // the described pin's index, or -1
    // Set-up: room for `count` pin slots (buffers, clocks, statuses), more than described where
    // the host holds repeats of the last pin.
    void reservePinSlots(int32_t count);

    // The buffer of pin slot `pin` (growing the slots when beyond them): written into the pin's
    // variable when it is a described Audio pin, and the answer to GetPinBuffer.
    void connect(int32_t pin, float* buffer);
    // Writes an Enum pin's variable only; the caller announces the change.
    void writeEnum(int32_t pin, int16_t value);
    // Writes an Enum pin's value, then announces it with a OneOff status.
    void setEnum(int32_t pin, int16_t value, int32_t time = 0);

    // The host's answers.
    void setPinCount(int32_t count);  // reserves no slots: connect or reservePinSlots does
    void setSampleClock(int32_t clock) { sampleClock = clock; }
    int32_t getSampleClockAnswer() const { return sampleClock; }
    void setPinClock(int32_t pin, int32_t clock);  // within the slots
    void setQueryAnswer(ModuleResult answer) { queryAnswer = answer; }

    // What the module asked.
    bool sleepRequested() const { return sleeping; }
    void wake() { sleeping = false; }
    // Status last announced for a pin slot with SendPinStatus.
    std::optional<int32_t> announcedStatus(int32_t pin) const;
    // How many requests of that code the module has made (codes 0 to 31; 0 for others).
    int64_t requestCount(HostOpcode opcode) const;
    // Posted events waiting, in the order posted; those beyond the capacity were dropped.
    int32_t queuedEventCount() const { return queued; }
    const ModuleEvent& queuedEvent(int32_t i) const { return queue[static_cast<std::size_t>(i)]; }
    int64_t droppedEventCount() const { return dropped; }
    // Hands back through the event entry, in order, the queued events due by `time` (posted with
    // a time stamp up to it) and removes them; those the module posts meanwhile wait.
    void deliverQueuedEvents(int32_t time);

  private:
    struct PinSlot {
        float* buffer = nullptr;
        int32_t clock = 0;
        int32_t status = 0;
        bool announced = false;
    };

    static ModuleResult MODULE_CALL callback(HostModuleRecord* record, int32_t opcode,
                                             int32_t index, int32_t value, void* ptr, float opt);
    ModuleResult answer(const HostModuleRecord& record, int32_t opcode, int32_t index,
                        int32_t value, void* ptr, float opt);
    PinSlot* slot(int32_t pin);

    HostModuleRecord* moduleRecord = nullptr;
    HostListener* hooks = nullptr;
    bool opened = false;
    bool sleeping = false;
    std::vector<PinInfo> pinList;
    std::vector<PinSlot> slots;
    int32_t pinCountAnswer = 0;
    bool pinCountSet = false;  // else GetPinCount answers the number of pins described
    int32_t sampleClock = 0;
    ModuleResult queryAnswer = 0;
    std::vector<ModuleEvent> queue;       // fixed capacity; the first `queued` wait
    std::vector<ModuleEvent> delivering;  // the due ones while they are handed back
    int32_t queued = 0;
    int64_t dropped = 0;
    std::array<int64_t, 32> requestCounts{};
};

}  // namespace host
