// The reverb's pins by index, as the host numbers them.
#pragma once

#include <cstdint>

enum ReverbPin : int32_t { PinInput, PinSize, PinDamp, PinOutput, ReverbPinCount };
