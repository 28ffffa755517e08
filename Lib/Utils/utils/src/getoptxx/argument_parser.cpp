#include "utils/getoptxx/details/argument_parser.h"

#include <cassert>

namespace utils {
namespace getoptxx {
namespace details {

ArgumentParser::ArgumentParser(const std::vector<Option>& group, OptionMap* map, ParserMode_t mode)
    : group_(group), map_(map), positionalEndsOptions_(mode == kPositionalEndsOptions) {}

void ArgumentParser::Positional(const std::string& text) {
    map_->SetPositional(text);
    if (positionalEndsOptions_) state_ = 1;
}

void ArgumentParser::ParseArgument(const std::string& text, bool isLast) {
    switch (state_) {
    case 2:
        map_->Set(waiting_, text);
        state_ = 0;
        return;
    case 1:
        map_->SetPositional(text);
        return;
    case 0:
        break;
    default:
        assert(!"parser state");
    }
    if (text.empty()) return;
    if (text == "-") {
        Positional(text);
    } else if (text == "--") {
        state_ = 1;
    } else if (text.compare(0, 2, "--") == 0) {
        ParseLong(text.substr(2), isLast);
    } else if (text[0] == '-') {
        ParseShort(text.substr(1), isLast);
    } else {
        Positional(text);
    }
}

void ArgumentParser::ParseShort(const std::string& text, bool isLast) {
    for (size_t i = 0; i < text.size(); ++i) {
        const Option* found = nullptr;
        for (const Option& o : group_)
            if (o.ShortName() == text[i]) {
                found = &o;
                break;
            }
        if (!found) ThrowOptionParserError(Option(text[i]), OptionNotFound);
        if (found->HasArg()) {
            if (i + 1 < text.size()) {
                map_->Set(*found, text.substr(i + 1));
            } else if (isLast) {
                ThrowOptionParserError(*found, ArgumentMissing);
            } else {
                waiting_ = *found;
                state_ = 2;
            }
            return;
        }
        map_->Set(*found, std::string());
    }
}

void ArgumentParser::ParseLong(const std::string& text, bool isLast) {
    const size_t eq = text.find('=', 1);
    const std::string name = text.substr(0, eq);
    const Option* exact = nullptr;
    const Option* prefix = nullptr;
    for (const Option& o : group_) {
        if (o.LongName().compare(0, name.size(), name) != 0 || o.LongName().empty()) continue;
        if (o.LongName().size() == name.size()) {
            exact = &o;
            break;
        }
        if (prefix) {
            // The user is told which options the beginning could be.
            std::string candidates;
            for (const Option& c : group_)
                if (!c.LongName().empty() && c.LongName().compare(0, name.size(), name) == 0)
                    candidates += (candidates.empty() ? "--" : ", --") + c.LongName();
            throw OptionParserError(Option(name), OptionAmbiguous, candidates);
        }
        prefix = &o;
    }
    const Option* found = exact ? exact : prefix;
    if (!found) ThrowOptionParserError(name.data(), name.data() + name.size(), OptionNotFound);
    if (eq != std::string::npos) {
        if (!found->HasArg()) ThrowOptionParserError(*found, ArgumentNotAllowed);
        map_->Set(*found, text.substr(eq + 1));
    } else if (!found->HasArg()) {
        map_->Set(*found, std::string());
    } else if (isLast) {
        ThrowOptionParserError(*found, ArgumentMissing);
    } else {
        waiting_ = *found;
        state_ = 2;
    }
}

}  // namespace details
}  // namespace getoptxx
}  // namespace utils
