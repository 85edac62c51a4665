// The switchable per-block function of a module.
#pragma once

#include "module_interface.h"

// Two bindings are equal when their functions are, and, unless the function is null, their other
// words are too.
inline bool sameBinding(const ProcessBinding& a, const ProcessBinding& b) {
    if (a.function != b.function) {
        return false;
    }
    return a.function == nullptr ||
           (a.adjust == b.adjust && a.extra[0] == b.extra[0] && a.extra[1] == b.extra[1]);
}

inline ProcessBinding bindingOf(ProcessFunction function) {
    return ProcessBinding{function, 0, {0, 0}};
}
