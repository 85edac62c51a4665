#include "module_instance.h"

namespace host {

std::optional<ModuleInfo> readModuleInfo(const PluginLibrary& library, std::string& error) {
    auto info = readModuleInfo(library.getModuleProperties(), error);
    if (!info) {
        error = library.path() + ": " + error;
    }
    return info;
}

bool makeFrom(const PluginLibrary& library, ModuleHost& host, std::string& error,
              int32_t moduleIndex, int32_t hostType, bool withCallback) {
    switch (host.make(library.makeModule(), moduleIndex, hostType, withCallback)) {
        case ModuleHost::Made::Yes:
            return true;
        case ModuleHost::Made::Refused:
            error = library.path() + ": makeModule refused to make an instance";
            return false;
        case ModuleHost::Made::NoMagic:
            error = library.path() + ": the record from makeModule lacks the magic number";
            return false;
    }
    return false;
}

std::unique_ptr<ModuleInstance> ModuleInstance::create(const PluginLibrary& library,
                                                       std::string& error, int32_t moduleIndex,
                                                       int32_t hostType, bool withCallback) {
    std::unique_ptr<ModuleInstance> instance(new ModuleInstance());
    if (!makeFrom(library, *instance, error, moduleIndex, hostType, withCallback)) {
        return nullptr;
    }
    return instance;
}

ModuleInstance::~ModuleInstance() {
    close();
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

void ModuleInstance::deliverPostedEvents(int32_t time) {
    std::vector<ModuleEvent> due;
    std::vector<ModuleEvent> later;
    for (const auto& event : posted) {
        (event.timeStamp <= time ? due : later).push_back(event);
    }
    posted = std::move(later);
    for (const auto& event : due) {
        if (isClosed()) {
            return;
        }
        sendEvent(event);
    }
}

void ModuleInstance::onRequest(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt,
                               ProcessFunction process) {
    requestLog.push_back(
        HostRequest{opcode, index, value, reinterpret_cast<intptr_t>(ptr), opt, process});
}

void ModuleInstance::onPostedEvent(const ModuleEvent& event) {
    posted.push_back(event);
}

}  // namespace host
