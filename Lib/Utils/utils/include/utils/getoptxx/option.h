// The program's command-line option parser. A caller describes its options as
// Option records in a group, lets GetOptions sort the arguments into an
// OptionMap, then asks the map whether an option was given and for its value.
// Parse errors are thrown as OptionParserError with a numeric code.
// Options, maps and engines belong to their caller: no shared state.
#pragma once

#include <iosfwd>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace utils {
namespace getoptxx {

class Option {
public:
    Option() = default;
    explicit Option(char shortName) : shortName_(shortName) {}
    explicit Option(const std::string& longName) : longName_(longName) {}
    Option(char shortName, const std::string& longName) : shortName_(shortName), longName_(longName) {}

    Option& SetShortName(char c) {
        shortName_ = c;
        return *this;
    }
    Option& SetLongName(const std::string& n) {
        longName_ = n;
        return *this;
    }
    Option& SetDescription(const std::string& d) {
        description_ = d;
        return *this;
    }
    Option& SetHasArg(bool h) {
        hasArg_ = h;
        return *this;
    }
    Option& SetArgDescription(const std::string& d) {
        argDescription_ = d;
        return *this;
    }
    // Appends a copy to the group (not null) and returns this option.
    Option& AddToList(std::vector<Option>* group);

    char ShortName() const { return shortName_; }
    const std::string& LongName() const { return longName_; }
    const std::string& Description() const { return description_; }
    const std::string& ArgDescription() const { return argDescription_; }
    bool HasArg() const { return hasArg_; }

    friend bool operator==(const Option& a, const Option& b) {
        return a.shortName_ == b.shortName_ && a.longName_ == b.longName_ && a.description_ == b.description_ &&
               a.argDescription_ == b.argDescription_ && a.hasArg_ == b.hasArg_;
    }
    friend bool operator!=(const Option& a, const Option& b) { return !(a == b); }

private:
    char shortName_ = 0;
    std::string longName_;
    std::string description_;
    std::string argDescription_;
    bool hasArg_ = false;
};

enum ParserMode_t : int {
    kMixedArguments = 0,      // options and positional arguments may be mixed
    kPositionalEndsOptions = 1  // the first positional argument ends option processing
};

enum OptionParserErrorCode_t : int {
    OptionNotFound = 0,
    ArgumentMissing = 1,
    ArgumentNotAllowed = 2,
    ArgumentInvalid = 3,
    OptionAmbiguous = 4,
};

class OptionParserError : public std::runtime_error {
public:
    OptionParserError(const Option& option, OptionParserErrorCode_t code, const std::string& argument)
        : std::runtime_error("option parser error"), option_(option), code_(code), argument_(argument) {}
    ~OptionParserError() override;
    const Option& GetOption() const { return option_; }
    OptionParserErrorCode_t ErrorCode() const { return code_; }
    const std::string& Argument() const { return argument_; }

private:
    Option option_;
    OptionParserErrorCode_t code_;
    std::string argument_;
};

// What went wrong, for a user: "unknown option --x", "option --x needs a
// value", "invalid value `abc' for option --x", "ambiguous option --log
// (--log-limit, --log-file)" (Argument() of an ambiguous beginning holds the
// options it begins) ...
std::string DescribeOptionParserError(const OptionParserError& e);

namespace details {

[[noreturn]] void ThrowOptionParserError(const Option& option, OptionParserErrorCode_t code);
[[noreturn]] void ThrowOptionParserError(const char* begin, const char* end, OptionParserErrorCode_t code);

template <class T>
struct ArgumentConverter {
    // Reads one number from the text (leading blanks skipped, trailing
    // characters ignored); 0 and *failed = true when none can be read.
    static T Convert(const std::string& text, bool* failed) {
        std::istringstream in(text);
        T value = T();
        in >> value;
        const bool bad = in.fail() || in.bad();
        if (failed) *failed = bad;
        return bad ? T() : value;
    }
};

template <>
struct ArgumentConverter<std::string> {
    static std::string Convert(const std::string& text, bool* failed) {
        if (failed) *failed = false;
        return text;
    }
};

}  // namespace details

class OptionMap {
public:
    bool IsSet(const Option& option) const { return Count(option) > 0; }
    size_t Count(const Option& option) const {
        const std::vector<std::string>* v = Find(option);
        return v ? v->size() : 0;
    }
    void Set(const Option& option, const std::string& value);
    void SetPositional(const std::string& value) { positional_.push_back(value); }
    void Clear() {
        entries_.clear();
        positional_.clear();
    }
    const std::vector<std::string>& Positional() const { return positional_; }
    const std::vector<std::string>* Values(const Option& option) const { return Find(option); }

    // The last value converted to T; the default when the option is absent.
    template <class T>
    T ValueOf(const Option& option, const T& defaultValue, bool* failed, std::string* raw) const {
        const std::vector<std::string>* v = Find(option);
        if (!v || v->empty()) return defaultValue;
        if (failed && raw) *raw = v->back();
        return details::ArgumentConverter<T>::Convert(v->back(), failed);
    }
    // As above; throws OptionParserError ArgumentInvalid when the value does not convert.
    template <class T>
    T ValueOf(const Option& option, const T& defaultValue) const {
        bool failed = false;
        std::string raw;
        T value = ValueOf<T>(option, defaultValue, &failed, &raw);
        if (failed) throw OptionParserError(option, ArgumentInvalid, raw);
        return value;
    }

private:
    const std::vector<std::string>* Find(const Option& option) const {
        for (const auto& e : entries_)
            if (e.first == option) return &e.second;
        return nullptr;
    }
    std::vector<std::pair<Option, std::vector<std::string>>> entries_;
    std::vector<std::string> positional_;
};

// Parses argv[1] .. argv[argc - 1] (argv[argc] is null).
void GetOptions(int argc, const char* const* argv, const std::vector<Option>& group, OptionMap* map,
                ParserMode_t mode);
// Parses every element, the first included.
void GetOptions(const std::vector<std::string>& args, const std::vector<Option>& group, OptionMap* map,
                ParserMode_t mode);

// Writes the usage from a template with ${PROGRAM} and ${OPTIONS}; "$$" is a
// "$". Throws std::runtime_error "invalid usage template".
void FormatUsage(const std::string& programName, const std::string& usageTemplate, const std::vector<Option>& group,
                 std::ostream* os);

}  // namespace getoptxx
}  // namespace utils
