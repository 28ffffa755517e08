#include "update/VersionText.h"

#include <limits>

namespace {

unsigned ReadPart(const std::string& part) {
    if (part.empty()) return 0;
    unsigned long long value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > std::numeric_limits<unsigned>::max()) return 0;
    }
    return static_cast<unsigned>(value);
}

}  // namespace

std::vector<unsigned> ReadVersionParts(const std::string& text, size_t count) {
    std::vector<unsigned> parts;
    size_t begin = 0;
    while (parts.size() < count && begin <= text.size()) {
        size_t end = text.find('.', begin);
        if (end == std::string::npos) end = text.size();
        parts.push_back(ReadPart(text.substr(begin, end - begin)));
        begin = end + 1;
    }
    parts.resize(count, 0);
    return parts;
}
