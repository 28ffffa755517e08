// The parser's working state over one argument list (see option.h).
#pragma once

#include <string>
#include <vector>

#include "utils/getoptxx/option.h"

namespace utils {
namespace getoptxx {
namespace details {

class ArgumentParser {
public:
    ArgumentParser(const std::vector<Option>& group, OptionMap* map, ParserMode_t mode);
    // One argument; isLast: no argument follows it.
    void ParseArgument(const std::string& text, bool isLast);

private:
    void ParseShort(const std::string& text, bool isLast);
    void ParseLong(const std::string& text, bool isLast);
    void Positional(const std::string& text);

    const std::vector<Option>& group_;
    OptionMap* map_;
    bool positionalEndsOptions_;
    int state_ = 0;  // 0 normal, 1 positional only, 2 waiting for a value
    Option waiting_;
};

}  // namespace details
}  // namespace getoptxx
}  // namespace utils
