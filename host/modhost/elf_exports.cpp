/*
 * Lists the names a shared library exports by reading its dynamic symbol table straight from the
 * file bytes, without loading it. exportedSymbols reads the whole file into memory, checks the ELF
 * magic and picks the 32- or 64-bit record layouts. readSymbols then copies out the section table,
 * follows each dynamic symbol table to its linked string table, and keeps the defined, globally
 * bound, visible names. Every offset is checked against the image before it is read, and a damaged
 * table ends the search with a reason in `error`.
 */
#include "elf_exports.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace modhost {

namespace {

template <class Header, class Section, class Symbol>
std::optional<std::vector<std::string>> readSymbols(const std::vector<char>& image,
                                                    std::string& error) {
    // Subtracting instead of adding keeps a huge offset from wrapping around: for a 1000-byte
    // image, offset 900 with size 200 fails because 200 > 100.
    const auto fits = [&image](uint64_t offset, uint64_t size) {
        return offset <= image.size() && size <= image.size() - offset;
    };
    Header header;
    std::memcpy(&header, image.data(), sizeof header);
    // The entry size must match the struct so each copied entry lines up with a whole header; the
    // count is widened to 64 bits before multiplying.
    if (header.e_shentsize != sizeof(Section) ||
        !fits(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Section))) {
        error = "its section table is damaged";
        return std::nullopt;
    }
    std::vector<Section> sections(header.e_shnum);
    // The entries are copied out with memcpy rather than cast in place, because the bytes of a
    // char vector carry no alignment for the section struct.
    std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Section));
    std::vector<std::string> names;
    for (const auto& table : sections) {
        if (table.sh_type != SHT_DYNSYM) {
            continue;
        }
        // sh_link gives the index of the string table that holds this table's names.
        if (table.sh_link >= sections.size() || !fits(table.sh_offset, table.sh_size)) {
            error = "its dynamic symbol table is damaged";
            return std::nullopt;
        }
        const Section& strings = sections[table.sh_link];
        if (!fits(strings.sh_offset, strings.sh_size)) {
            error = "its dynamic string table is damaged";
            return std::nullopt;
        }
        // Steps one whole entry at a time, so trailing bytes too short for an entry are ignored.
        for (uint64_t at = 0; at + sizeof(Symbol) <= table.sh_size; at += sizeof(Symbol)) {
            Symbol symbol;
            std::memcpy(&symbol, image.data() + table.sh_offset + at, sizeof symbol);
            // Binding is the high nibble of st_info and visibility the low two bits of st_other,
            // as the ELF format lays them out.
            const unsigned binding = symbol.st_info >> 4;
            const unsigned visibility = symbol.st_other & 0x3;
            // Skips imports (undefined section), unnamed entries, names outside the string table,
            // local bindings and hidden or internal symbols.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 ||
                symbol.st_name >= strings.sh_size ||
                (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) ||
                (visibility != STV_DEFAULT && visibility != STV_PROTECTED)) {
                continue;
            }
            const char* name = image.data() + strings.sh_offset + symbol.st_name;
            // strnlen is bounded by the bytes left in the string table, so a name without a
            // terminator stops at the table's end.
            names.emplace_back(name, strnlen(name, strings.sh_size - symbol.st_name));
        }
    }
    return names;
}

}  // namespace

std::optional<std::vector<std::string>> exportedSymbols(const std::string& path,
                                                        std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    const std::vector<char> image{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) {
        error = path + " is not an ELF file";
        return std::nullopt;
    }
    // The whole header must be in the image, because readSymbols copies it without checking the
    // size again.
    if (image[EI_CLASS] == ELFCLASS64 && image.size() >= sizeof(Elf64_Ehdr)) {
        return readSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(image, error);
    }
    if (image[EI_CLASS] == ELFCLASS32 && image.size() >= sizeof(Elf32_Ehdr)) {
        return readSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(image, error);
    }
    error = path + " has an ELF header this host does not read";
    return std::nullopt;
}

}  // namespace modhost
