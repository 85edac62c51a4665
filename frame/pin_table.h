// A module's pin list as one table: each row holds what the host reads in the pin's descriptor and
// where the pin's value lives in the module, so that the description and the variable can never
// disagree about an index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module_interface.h"

template <class Module>
struct PinRow {
    const char* name;
    PinDirection direction;
    PinDataType dataType;
    const char* defaultValue;  // null: not described, the descriptor's field stays as it was
    const char* rangeText;     // null: not described
    void* (*variable)(Module& module);
};

namespace pin_table_detail {
template <class Member>
struct OwnerOf;
template <class Module, class Field>
struct OwnerOf<Field Module::*> {
    using type = Module;
};
}  // namespace pin_table_detail

// The row's `variable` for a pin held in one member, e.g. pinField<&Osc::pitchIn>.
template <auto Member>
void* pinField(typename pin_table_detail::OwnerOf<decltype(Member)>::type& module) {
    return &(module.*Member);
}

// The row's `variable` for a pin held in element K of an array member, e.g.
// pinElement<&Osc::levelIn, 3>.
template <auto Array, int32_t K>
void* pinElement(typename pin_table_detail::OwnerOf<decltype(Array)>::type& module) {
    return &(module.*Array)[K];
}

// getPinProperties from a table: for an index in the table fills the variable, direction, data
// type and name, and the default and range texts where the row has them, and answers true; any
// other index, taken as unsigned, answers false and writes nothing.
template <class Module, std::size_t Count>
bool describePin(const PinRow<Module> (&rows)[Count], Module& module, int32_t index,
                 PinDescriptor& descriptor) {
    if (static_cast<uint32_t>(index) >= Count) {
        return false;
    }
    const PinRow<Module>& row = rows[index];
    descriptor.variable = row.variable(module);
    descriptor.direction = static_cast<int32_t>(row.direction);
    descriptor.dataType = static_cast<int32_t>(row.dataType);
    descriptor.name = row.name;
    if (row.defaultValue != nullptr) {
        descriptor.defaultValue = row.defaultValue;
    }
    if (row.rangeText != nullptr) {
        descriptor.rangeText = row.rangeText;
    }
    return true;
}
