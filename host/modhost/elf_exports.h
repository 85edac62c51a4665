// The symbols a shared library offers to its loader: the defined, visible entries of its dynamic
// symbol table, read from the file itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace modhost {

// Nullopt with the reason for a file that is not a readable ELF shared library.
std::optional<std::vector<std::string>> exportedSymbols(const std::string& path,
                                                        std::string& error);

}  // namespace modhost
