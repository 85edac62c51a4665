// A plug-in's pin list checked against a table of the texts it must give.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "module_instance.h"

namespace plugin_test {

struct PinRow {
    const char* name;
    int32_t direction;
    int32_t dataType;
    const char* defaultText;  // null: not filled
    const char* rangeText;    // null: not filled
};

// Every described pin has the row's texts, no flags, and a variable of its own.
inline void expectPinList(const std::vector<host::PinInfo>& pins, const std::vector<PinRow>& rows) {
    ASSERT_EQ(pins.size(), rows.size());
    std::vector<void*> variables;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(pins[i].name, rows[i].name);
        EXPECT_EQ(pins[i].direction, rows[i].direction);
        EXPECT_EQ(pins[i].dataType, rows[i].dataType);
        EXPECT_EQ(pins[i].defaultText.has_value(), rows[i].defaultText != nullptr);
        if (rows[i].defaultText != nullptr && pins[i].defaultText) {
            EXPECT_EQ(*pins[i].defaultText, rows[i].defaultText);
        }
        EXPECT_EQ(pins[i].rangeText.has_value(), rows[i].rangeText != nullptr);
        if (rows[i].rangeText != nullptr && pins[i].rangeText) {
            EXPECT_EQ(*pins[i].rangeText, rows[i].rangeText);
        }
        EXPECT_EQ(pins[i].flags, 0);
        EXPECT_NE(pins[i].variable, nullptr);
        variables.push_back(pins[i].variable);
    }
    std::sort(variables.begin(), variables.end());
    EXPECT_EQ(std::adjacent_find(variables.begin(), variables.end()), variables.end())
        << "two pins share one field";
}

// What a host's own descriptor holds before it asks for a pin: every byte scribbled, the two
// optional texts pointing at UntouchedText, so that any field a module writes shows.
inline constexpr char UntouchedText[] = "untouched";
inline PinDescriptor scribbledDescriptor() {
    PinDescriptor descriptor;
    std::memset(&descriptor, 0x5a, sizeof descriptor);
    descriptor.defaultValue = UntouchedText;
    descriptor.rangeText = UntouchedText;
    return descriptor;
}

}  // namespace plugin_test
