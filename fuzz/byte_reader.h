// Reads a fuzzer's input from the front, one field after another; past the end every field reads
// as zero, so that any input is a whole, finite script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzing {

class ByteReader {
  public:
    ByteReader(const uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool done() const { return position >= size; }

    uint8_t byte() { return position < size ? data[position++] : 0; }
    uint16_t word() {
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }
    uint32_t bits() {
        const uint32_t low = word();
        return low | (static_cast<uint32_t>(word()) << 16);
    }
    int32_t integer() { return static_cast<int32_t>(bits()); }
    // [0, count), count > 0
    uint32_t below(uint32_t count) { return count <= 256 ? byte() % count : bits() % count; }
    float rawFloat() {
        const uint32_t raw = bits();
        float value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }

  private:
    const uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

}  // namespace fuzzing
