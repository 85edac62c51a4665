// The one kind of failure a command reports: a one-line message for the user, then a non-zero exit.
#pragma once

#include <stdexcept>
#include <string>

namespace modhost {

class ModhostError : public std::runtime_error {
  public:
    explicit ModhostError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace modhost
