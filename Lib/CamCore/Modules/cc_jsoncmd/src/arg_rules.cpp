#include "cc_jsoncmd/arg_rules.h"

#include <cstdint>
#include <string>

namespace cc_jsoncmd {

ArgRule ArgRule::Text(const char* path, bool required, size_t maxLength, const char* chars) {
    ArgRule r{path, kText, required};
    r.maxLength = maxLength;
    r.chars = chars;
    return r;
}

ArgRule ArgRule::Bool(const char* path, bool required) { return ArgRule{path, kBool, required}; }

ArgRule ArgRule::Flag(const char* path) { return ArgRule{path, kFlag}; }

ArgRule ArgRule::Int(const char* path, long long min, long long max, bool required) {
    ArgRule r{path, kInt, required};
    r.min = min;
    r.max = max;
    return r;
}

ArgRule ArgRule::Object(const char* path, bool required) { return ArgRule{path, kObject, required}; }

ArgRule ArgRule::Array(const char* path, bool required) { return ArgRule{path, kArray, required}; }

ArgRule ArgRule::CameraId(const char* path, bool required) { return ArgRule{path, kCameraId, required}; }

ArgRule ArgRule::Choice(const char* path, const char* choices, bool required) {
    ArgRule r{path, kChoice, required};
    r.choices = choices;
    return r;
}

namespace {

std::vector<std::string> Split(const char* text, char sep) {
    std::vector<std::string> parts(1);
    for (const char* p = text; *p; ++p) {
        if (*p == sep)
            parts.emplace_back();
        else
            parts.back() += *p;
    }
    return parts;
}

std::string Takes(const ArgRule& rule) {
    switch (rule.kind) {
    case ArgRule::kText: {
        std::string what = "a text";
        if (rule.chars) what += std::string(" of the characters \"") + rule.chars + "\"";
        if (rule.maxLength) what += ", at most " + std::to_string(rule.maxLength);
        return what;
    }
    case ArgRule::kBool:
    case ArgRule::kFlag: return "true or false";
    case ArgRule::kInt: return "a whole number from " + std::to_string(rule.min) + " to " + std::to_string(rule.max);
    case ArgRule::kObject: return "an object";
    case ArgRule::kArray: return "a list";
    case ArgRule::kCameraId: return "a camera's id (a whole number)";
    case ArgRule::kChoice: {
        std::string what = "one of ";
        const std::vector<std::string> choices = Split(rule.choices, '|');
        for (size_t i = 0; i < choices.size(); ++i) what += (i ? ", \"" : "\"") + choices[i] + "\"";
        return what;
    }
    }
    return std::string();
}

// A whole number of 32 bits written as a text, as ids are also sent.
bool IsInt32Text(const std::string& text) {
    const size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.size() == sign || text.size() - sign > 10 || text.find_first_not_of("0123456789", sign) != std::string::npos)
        return false;
    const long long n = std::stoll(text);
    return n >= INT32_MIN && n <= INT32_MAX;
}

bool Fits(const Json::Value& v, const ArgRule& rule) {
    switch (rule.kind) {
    case ArgRule::kText: {
        if (!v.isString()) return false;
        const std::string text = v.asString();
        if (rule.maxLength && text.size() > rule.maxLength) return false;
        return !rule.chars || text.find_first_not_of(rule.chars) == std::string::npos;
    }
    case ArgRule::kBool: return v.isBool();
    case ArgRule::kFlag: return v.isBool() || v.isNumeric();
    case ArgRule::kInt:
        return v.isIntegral() && !v.isBool() && v.isInt64() && v.asInt64() >= rule.min && v.asInt64() <= rule.max;
    case ArgRule::kObject: return v.isObject();
    case ArgRule::kArray: return v.isArray();
    case ArgRule::kCameraId:
        return (v.isInt() && !v.isBool()) || (v.isString() && IsInt32Text(v.asString()));
    case ArgRule::kChoice: {
        if (!v.isString()) return false;
        for (const std::string& c : Split(rule.choices, '|'))
            if (c == v.asString()) return true;
        return false;
    }
    }
    return false;
}

std::string ValueProblem(const Json::Value* v, const std::string& name, const ArgRule& rule) {
    if (!v || v->isNull()) return rule.required ? "\"" + name + "\" is missing (" + Takes(rule) + ")" : std::string();
    return Fits(*v, rule) ? std::string() : "\"" + name + "\" must be " + Takes(rule);
}

const Json::Value* Member(const Json::Value& parent, const std::string& key) {
    return parent.isObject() ? parent.find(key.data(), key.data() + key.size()) : nullptr;
}

// The rule applied from parts[i] on, below the member shown as `shown`.
std::string Problem(const Json::Value& parent, const std::string& shown, const std::vector<std::string>& parts,
                    size_t i, const ArgRule& rule) {
    std::string part = parts[i];
    const bool each = part.size() > 2 && part.compare(part.size() - 2, 2, "[]") == 0;
    if (each) part.resize(part.size() - 2);
    const Json::Value* v = Member(parent, part);
    const std::string name = shown.empty() ? part : shown + "." + part;
    const bool last = i + 1 == parts.size();
    if (each) {
        // The list itself is another rule's; so is an element that is no object.
        if (!v || !v->isArray()) return std::string();
        for (Json::ArrayIndex k = 0; k < v->size(); ++k) {
            const std::string element = name + "[" + std::to_string(k) + "]";
            const std::string p = last ? ValueProblem(&(*v)[k], element, rule)
                                       : (*v)[k].isObject() ? Problem((*v)[k], element, parts, i + 1, rule)
                                                            : std::string();
            if (!p.empty()) return p;
        }
        return std::string();
    }
    if (last) return ValueProblem(v, name, rule);
    return v && v->isObject() ? Problem(*v, name, parts, i + 1, rule) : std::string();
}

}  // namespace

std::string ArgsProblem(const std::string& cmd, const Json::Value& args, const std::vector<ArgRule>& rules) {
    if (!args.isNull() && !args.isObject()) return cmd + ": \"args\" must be an object";
    for (const ArgRule& rule : rules) {
        const std::string p = Problem(args, std::string(), Split(rule.path, '.'), 0, rule);
        if (!p.empty()) return cmd + ": " + p;
    }
    return std::string();
}

}  // namespace cc_jsoncmd
