// The patch `modhost render` plays when given none: a chord of oscillators through the reverb.
#pragma once

#include <string>

namespace modhost {

const std::string& demoPatchText();

}  // namespace modhost
