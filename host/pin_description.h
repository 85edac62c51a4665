// What a plug-in says about itself, read the way every host here reads it: the descriptor texts
// through getModuleProperties, and each pin's descriptor through GetPinProperties, its texts
// parsed. Set-up work: these allocate, so call them before Open, never from a module's call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module_interface.h"
#include "pin_texts.h"

namespace host {

// A plug-in's descriptor texts, read through getModuleProperties.
struct ModuleInfo {
    std::string name;
    std::string identifier;
    std::string about;
    int32_t interfaceVersion = 0;
};
// Nullopt (with the reason) when the entry refuses module index 0 or leaves a text null.
std::optional<ModuleInfo> readModuleInfo(GetModulePropertiesEntry entry, std::string& error);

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

// Descriptors 0, 1, .. through the record's dispatcher until the module refuses one (at most
// `limit`), each read into a cleared descriptor.
std::vector<PinInfo> describePins(HostModuleRecord* record, int32_t limit = 4096);

}  // namespace host
