// The failures a command reports: a one-line message for the user, then a non-zero exit.
#pragma once

#include <stdexcept>
#include <string>

namespace modhost {

// A bad patch, plug-in or file, or a failed run: exit status 1.
class ModhostError : public std::runtime_error {
  public:
    explicit ModhostError(const std::string& message) : std::runtime_error(message) {}
};

// A mistake in the command line itself: exit status 2.
class UsageError : public ModhostError {
  public:
    explicit UsageError(const std::string& message) : ModhostError(message) {}
};

}  // namespace modhost
