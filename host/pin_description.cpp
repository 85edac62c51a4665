/*
 * Reads the module descriptor and the pin descriptors straight from a getModuleProperties entry
 * and a module record, with the same rules as the instance's own readers. readModuleInfo copies
 * the three texts only when the entry returns 1 and none of them is null. describePins returns a
 * fresh vector, stopping at the first refused index or at `limit`.
 */
#include "pin_description.h"

#include <cstring>

namespace host {

std::optional<ModuleInfo> readModuleInfo(GetModulePropertiesEntry entry, std::string& error) {
    ModuleDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    // Module index 0 is the only one asked for, and only a return of 1 is accepted.
    if (entry(0, &descriptor) != 1) {
        error = "getModuleProperties refused module 0";
        return std::nullopt;
    }
    if (descriptor.name == nullptr || descriptor.identifier == nullptr ||
        descriptor.about == nullptr) {
        error = "the descriptor leaves name, identifier or about empty";
        return std::nullopt;
    }
    return ModuleInfo{descriptor.name, descriptor.identifier, descriptor.about,
                      descriptor.interfaceVersion};
}

std::vector<PinInfo> describePins(HostModuleRecord* record, int32_t limit) {
    std::vector<PinInfo> pins;
    for (int32_t index = 0; index < limit; ++index) {
        PinDescriptor descriptor;
        std::memset(&descriptor, 0, sizeof descriptor);
        // The record's dispatcher is called directly, so the record must be non-null and still
        // open; a 0 answer ends the list.
        if (record->dispatcher(record, static_cast<int32_t>(ModuleOpcode::GetPinProperties), index,
                               0, &descriptor, 0.0f) == 0) {
            break;
        }
        PinInfo info;
        info.index = index;
        info.variable = descriptor.variable;
        info.direction = descriptor.direction;
        info.dataType = descriptor.dataType;
        info.name = descriptor.name != nullptr ? descriptor.name : "";
        if (descriptor.defaultValue != nullptr) {
            info.defaultText = descriptor.defaultValue;
        }
        if (descriptor.rangeText != nullptr) {
            info.rangeText = descriptor.rangeText;
        }
        info.flags = descriptor.flags;
        if (info.isEnum() && info.rangeText) {
            // Unparseable range text leaves an Enum pin with no choices instead of failing.
            info.choices = parseEnumChoices(*info.rangeText).value_or(std::vector<EnumChoice>{});
        }
        pins.push_back(std::move(info));
    }
    return pins;
}

}  // namespace host
