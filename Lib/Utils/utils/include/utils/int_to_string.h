// Numbers as text, the way a standard output stream writes them.
#pragma once

#include <ios>
#include <sstream>
#include <string>

namespace utils {

// Decimal, or lower-case hexadecimal without prefix when hex is true.
template <class T>
std::string IntToString(T value, bool hex = false) {
    std::ostringstream out;
    if (hex) out << std::hex;
    out << value;
    return out.str();
}

}  // namespace utils
