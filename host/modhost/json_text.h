// A text as a JSON string, quotes included.
#pragma once

#include <string>

namespace modhost {

std::string jsonText(const std::string& text);

}  // namespace modhost
