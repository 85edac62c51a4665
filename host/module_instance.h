// One module instance hosted by a ModuleHost that also records what the module asked: every
// request in order with its arguments and the record's process entry at that moment, and every
// posted event. For tests and checks; the recording allocates, so a real-time host uses
// ModuleHost alone. It is its own listener: another one set with setListener ends the recording.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module_host.h"
#include "plugin_library.h"

namespace host {

// The descriptor texts of a loaded library; the reason names the library's file.
std::optional<ModuleInfo> readModuleInfo(const PluginLibrary& library, std::string& error);

// host.make with the library's makeModule entry; false with the reason (naming the library's
// file) when it makes no instance.
bool makeFrom(const PluginLibrary& library, ModuleHost& host, std::string& error,
              int32_t moduleIndex = 0, int32_t hostType = MODULE_HOST_TYPE_AUDIO,
              bool withCallback = true);

// A request the module made through the host callback, as it arrived.
struct HostRequest {
    int32_t opcode;
    int32_t index;
    int32_t value;
    intptr_t ptr;
    float opt;
    ProcessFunction process;  // the record's process entry when the request arrived
};

class ModuleInstance : public ModuleHost, private HostListener {
  public:
    // makeModule(moduleIndex, hostType) with this host's callback (or, without `withCallback`, a
    // null one: the instance then hears no answers and logs nothing); null with the reason if the
    // library refuses. The library must outlive the instance.
    static std::unique_ptr<ModuleInstance> create(const PluginLibrary& library, std::string& error,
                                                  int32_t moduleIndex = 0,
                                                  int32_t hostType = MODULE_HOST_TYPE_AUDIO,
                                                  bool withCallback = true);
    ~ModuleInstance() override;  // sends Close unless closed already, still recording

    // Every request since the last clearRequests, in order.
    const std::vector<HostRequest>& requests() const { return requestLog; }
    std::vector<HostRequest> requestsOf(HostOpcode opcode) const;
    void clearRequests() { requestLog.clear(); }
    // Events posted with PostEvent (copied), in order; deliverPostedEvents hands back those due
    // by `time` and removes them.
    const std::vector<ModuleEvent>& postedEvents() const { return posted; }
    void deliverPostedEvents(int32_t time);

  private:
    ModuleInstance() : ModuleHost(0) { setListener(this); }
    void onRequest(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt,
                   ProcessFunction process) override;
    void onPostedEvent(const ModuleEvent& event) override;

    std::vector<HostRequest> requestLog;
    std::vector<ModuleEvent> posted;
};

}  // namespace host
