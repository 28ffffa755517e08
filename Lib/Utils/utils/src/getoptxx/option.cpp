#include "utils/getoptxx/option.h"

#include <cassert>
#include <ostream>

#include "utils/getoptxx/details/argument_parser.h"
#include "utils/getoptxx/details/getoptxx_template_engine.h"

namespace utils {
namespace getoptxx {

OptionParserError::~OptionParserError() = default;

std::string DescribeOptionParserError(const OptionParserError& e) {
    const Option& o = e.GetOption();
    const std::string name = !o.LongName().empty() ? "--" + o.LongName() : std::string("-") + o.ShortName();
    switch (e.ErrorCode()) {
    case OptionNotFound: return "unknown option " + name;
    case ArgumentMissing: return "option " + name + " needs a value";
    case ArgumentNotAllowed: return "option " + name + " takes no value";
    case ArgumentInvalid: return "invalid value `" + e.Argument() + "' for option " + name;
    case OptionAmbiguous:
        return "ambiguous option " + name + (e.Argument().empty() ? std::string() : " (" + e.Argument() + ")");
    }
    return "bad command line";
}

Option& Option::AddToList(std::vector<Option>* group) {
    assert(group && "group");
    group->push_back(*this);
    return *this;
}

void OptionMap::Set(const Option& option, const std::string& value) {
    for (auto& e : entries_) {
        if (e.first == option) {
            e.second.push_back(value);
            return;
        }
    }
    entries_.emplace_back(option, std::vector<std::string>{value});
}

namespace details {

void ThrowOptionParserError(const Option& option, OptionParserErrorCode_t code) {
    throw OptionParserError(option, code, std::string());
}

void ThrowOptionParserError(const char* begin, const char* end, OptionParserErrorCode_t code) {
    throw OptionParserError(Option(std::string(begin, end)), code, std::string());
}

}  // namespace details

void GetOptions(int argc, const char* const* argv, const std::vector<Option>& group, OptionMap* map,
                ParserMode_t mode) {
    details::ArgumentParser parser(group, map, mode);
    for (int i = 1; i < argc; ++i) parser.ParseArgument(argv[i], i + 1 == argc);
}

void GetOptions(const std::vector<std::string>& args, const std::vector<Option>& group, OptionMap* map,
                ParserMode_t mode) {
    details::ArgumentParser parser(group, map, mode);
    for (size_t i = 0; i < args.size(); ++i) parser.ParseArgument(args[i], i + 1 == args.size());
}

namespace {

class UsageTemplateEngine : public details::AbstractTemaplateEngine {
public:
    UsageTemplateEngine(const std::string& program, const std::vector<Option>& group)
        : program_(program), group_(group) {}

protected:
    void SubstituteItem(const std::string& name, std::ostream* os) override {
        if (name == "PROGRAM") {
            *os << program_;
        } else if (name == "OPTIONS") {
            for (size_t i = 0; i < group_.size(); ++i) {
                if (i) *os << "\n";
                WriteOption(group_[i], os);
            }
        }
    }

private:
    static void WriteOption(const Option& o, std::ostream* os) {
        const std::string arg = o.ArgDescription().empty() ? std::string("ARG") : o.ArgDescription();
        std::string left;
        if (o.ShortName()) {
            left += "-";
            left += o.ShortName();
            if (o.HasArg() && o.LongName().empty()) left += " " + arg;
        } else {
            left += "  ";
        }
        if (!o.LongName().empty()) {
            left += o.ShortName() ? ", --" : "  --";
            left += o.LongName();
            if (o.HasArg()) left += "=" + arg;
        }
        *os << "  " << left;
        if (left.size() > 25)
            *os << "\n" << std::string(29, ' ');
        else
            *os << std::string(27 - left.size(), ' ');
        const std::string& d = o.Description();
        size_t start = 0;
        for (;;) {
            const size_t nl = d.find('\n', start);
            *os << d.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (nl == std::string::npos) break;
            *os << "\n" << std::string(29, ' ');
            start = nl + 1;
        }
    }

    std::string program_;
    std::vector<Option> group_;
};

}  // namespace

void FormatUsage(const std::string& programName, const std::string& usageTemplate, const std::vector<Option>& group,
                 std::ostream* os) {
    UsageTemplateEngine engine(programName, group);
    try {
        engine.Substitute(usageTemplate, os);
    } catch (const details::TemplateSyntaxError&) {
        throw std::runtime_error("invalid usage template");
    }
}

}  // namespace getoptxx
}  // namespace utils
