// Bytes as lines of hexadecimal digits followed by their printable
// characters, for logging packets. Does not own the bytes.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

namespace utils {

class HexDump {
public:
    HexDump(const void* data, std::size_t size, std::size_t width) : data_(data), size_(size), width_(width) {}
    void Dump(std::ostream* os) const;
    static std::string ToString(const void* data, std::size_t size, std::size_t width);

private:
    const void* data_;
    std::size_t size_;
    std::size_t width_;
};

}  // namespace utils
