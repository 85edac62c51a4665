// One module instance, hosted exactly as the interface prescribes: the host's answers to every
// request, the pin variables, events both ways, and a log of what the module asked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module_interface.h"
#include "pin_texts.h"
#include "plugin_library.h"

namespace host {

// A plug-in's descriptor texts, read through getModuleProperties.
struct ModuleInfo {
    std::string name;
    std::string identifier;
    std::string about;
    int32_t interfaceVersion = 0;
};
// Nullopt (with the reason) when the library refuses module index 0 or leaves a text null.
std::optional<ModuleInfo> readModuleInfo(const PluginLibrary& library, std::string& error);

// A pin as described by the module, with its texts parsed.
struct PinInfo {
    int32_t index = 0;
    void* variable = nullptr;
    int32_t direction = 0;
    int32_t dataType = 0;
    std::string name;
    std::optional<std::string> defaultText;
    std::optional<std::string> rangeText;
    int32_t flags = 0;
    std::vector<EnumChoice> choices;  // Enum pins whose range text parses
    bool isAudio() const { return dataType == static_cast<int32_t>(PinDataType::Audio); }
    bool isEnum() const { return dataType == static_cast<int32_t>(PinDataType::Enum); }
    bool isOutput() const { return direction == static_cast<int32_t>(PinDirection::Out); }
};

// A request the module made through the host callback, as it arrived.
struct HostRequest {
    int32_t opcode;
    int32_t index;
    int32_t value;
    intptr_t ptr;
    float opt;
    ProcessFunction process;  // the record's process entry when the request arrived
};

class ModuleInstance {
  public:
    // makeModule(moduleIndex, hostType) with this host's callback (or, without `withCallback`, a
    // null one: the instance then hears no answers and logs nothing); null with the reason if the
    // library refuses. The library must outlive the instance.
    static std::unique_ptr<ModuleInstance> create(const PluginLibrary& library, std::string& error,
                                                  int32_t moduleIndex = 0,
                                                  int32_t hostType = MODULE_HOST_TYPE_AUDIO,
                                                  bool withCallback = true);
    ~ModuleInstance();  // sends Close unless closed already
    ModuleInstance(const ModuleInstance&) = delete;
    ModuleInstance& operator=(const ModuleInstance&) = delete;

    HostModuleRecord* record() const { return moduleRecord; }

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
    void sendPinStatus(int32_t pin, PinStatus status, int32_t time = 0);

    // Reads descriptors 0, 1, .. until the module refuses one (at most `limit`), and keeps
    // their variables for connect and setEnum.
    const std::vector<PinInfo>& describePins(int32_t limit = 4096);
    const std::vector<PinInfo>& pins() const { return pinList; }
    // The index of the described pin with that name, or -1.
    int32_t findPin(const std::string& name) const;

    // Writes a buffer address into an Audio pin's variable (and answers GetPinBuffer with it).
    void connect(int32_t pin, float* buffer);
    // Writes an Enum pin's value, then announces it with a OneOff status.
    void setEnum(int32_t pin, int16_t value, int32_t time = 0);

    // The host's answers.
    void setPinCount(int32_t count) { pinCountAnswer = count; }  // default: pins described
    void setSampleClock(int32_t clock) { sampleClock = clock; }
    int32_t getSampleClockAnswer() const { return sampleClock; }
    void setPinClock(int32_t pin, int32_t clock) { pinClocks[pin] = clock; }
    void setQueryAnswer(ModuleResult answer) { queryAnswer = answer; }

    // What the module asked.
    const std::vector<HostRequest>& requests() const { return requestLog; }
    std::vector<HostRequest> requestsOf(HostOpcode opcode) const;
    void clearRequests() { requestLog.clear(); }
    bool sleepRequested() const { return sleeping; }
    void wake() { sleeping = false; }
    // Status last announced for each pin with SendPinStatus.
    std::optional<int32_t> announcedStatus(int32_t pin) const;
    // Events posted with PostEvent (copied), in order; deliverPostedEvents hands back those due
    // by `time` and removes them.
    const std::vector<ModuleEvent>& postedEvents() const { return posted; }
    void deliverPostedEvents(int32_t time);

  private:
    ModuleInstance() = default;
    static ModuleResult MODULE_CALL callback(HostModuleRecord* record, int32_t opcode,
                                             int32_t index, int32_t value, void* ptr, float opt);
    ModuleResult answer(int32_t opcode, int32_t index, int32_t value, void* ptr);

    HostModuleRecord* moduleRecord = nullptr;
    bool opened = false;
    std::vector<PinInfo> pinList;
    std::optional<int32_t> pinCountAnswer;
    int32_t sampleClock = 0;
    ModuleResult queryAnswer = 0;
    std::map<int32_t, float*> buffers;
    std::map<int32_t, int32_t> pinClocks;
    std::map<int32_t, int32_t> statuses;
    std::vector<HostRequest> requestLog;
    std::vector<ModuleEvent> posted;
    bool sleeping = false;
};

}  // namespace host
