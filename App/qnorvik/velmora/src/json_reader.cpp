#include "json_reader.h"

#include <stdexcept>

#include "velmora/config_loader.h"

namespace velmora {
namespace detail {
namespace {

thread_local std::string t_configFile;

const char* TypeName(const Json::Value& v) {
    switch (v.type()) {
    case Json::nullValue: return "null";
    case Json::intValue:
    case Json::uintValue: return "an integer";
    case Json::realValue: return "a number";
    case Json::stringValue: return "a string";
    case Json::booleanValue: return "a boolean";
    case Json::arrayValue: return "an array";
    case Json::objectValue: return "an object";
    }
    return "a value";
}

}  // namespace

ScopedConfigFile::ScopedConfigFile(const std::string& path) : saved_(t_configFile) { t_configFile = path; }
ScopedConfigFile::~ScopedConfigFile() { t_configFile = saved_; }

void Refuse(const std::string& section, const std::string& key, const std::string& reason) {
    std::string text = "configuration error";
    if (!t_configFile.empty()) text += " in `" + t_configFile + "'";
    text += ": section \"" + section + "\"";
    if (!key.empty()) text += ", key \"" + key + "\"";
    throw ConfigurationError(text + ": " + reason);
}

void RequireObject(const Json::Value& value, const std::string& section) {
    if (!value.isNull() && !value.isObject()) Refuse(section, "", std::string("expected an object, got ") + TypeName(value));
}

bool Section::Has(const char* key) const {
    if (!table_.Find(key))
        throw std::logic_error("the reader of section \"" + name_ + "\" asks for \"" + key + "\", which its table lacks");
    return value_.isObject() && value_.isMember(key);
}

const Json::Value& Section::Get(const char* key) const {
    static const Json::Value kNull;
    return Has(key) ? value_[key] : kNull;
}

bool Section::Read(const char* key, bool* out) const {
    if (!Has(key)) return false;
    const Json::Value& v = value_[key];
    if (v.isNull()) {
        *out = false;
    } else if (v.isBool()) {
        *out = v.asBool();
    } else if (v.isIntegral()) {
        *out = v.asInt64() != 0;
    } else {
        Refuse(name_, key, std::string("expected a boolean, got ") + TypeName(v));
    }
    return true;
}

bool Section::Read(const char* key, int32_t* out) const {
    if (!Has(key)) return false;
    const Json::Value& v = value_[key];
    if (v.isNull()) {
        *out = 0;
    } else if (v.isBool()) {
        *out = v.asBool() ? 1 : 0;
    } else if (v.isInt()) {
        *out = v.asInt();
    } else if (v.isNumeric()) {
        Refuse(name_, key, "number out of range (expected a 32-bit integer): " + v.toStyledString().substr(0, 40));
    } else {
        Refuse(name_, key, std::string("expected an integer, got ") + TypeName(v));
    }
    return true;
}

bool Section::Read(const char* key, uint32_t* out) const {
    if (!Has(key)) return false;
    const Json::Value& v = value_[key];
    if (v.isNull()) {
        *out = 0;
    } else if (v.isBool()) {
        *out = v.asBool() ? 1 : 0;
    } else if (v.isUInt()) {
        *out = v.asUInt();
    } else if (v.isNumeric() && v.asDouble() < 0) {
        Refuse(name_, key, "negative number for an unsigned setting");
    } else if (v.isNumeric()) {
        Refuse(name_, key, "number out of range (expected an unsigned 32-bit integer)");
    } else {
        Refuse(name_, key, std::string("expected an unsigned integer, got ") + TypeName(v));
    }
    return true;
}

bool Section::Read(const char* key, int64_t* out) const {
    if (!Has(key)) return false;
    const Json::Value& v = value_[key];
    if (v.isNull()) {
        *out = 0;
    } else if (v.isInt64()) {
        *out = v.asInt64();
    } else if (v.isNumeric()) {
        Refuse(name_, key, "number out of range (expected a 64-bit integer)");
    } else {
        Refuse(name_, key, std::string("expected an integer, got ") + TypeName(v));
    }
    return true;
}

bool Section::Read(const char* key, std::string* out) const {
    if (!Has(key)) return false;
    const Json::Value& v = value_[key];
    if (v.isNull()) {
        out->clear();
    } else if (v.isString() || v.isBool() || v.isIntegral()) {
        *out = v.asString();
    } else if (v.isDouble()) {
        *out = v.asString();
    } else {
        Refuse(name_, key, std::string("expected a string, got ") + TypeName(v));
    }
    return true;
}

bool Section::ReadPath(const char* key, std::string* out) const {
    if (!Read(key, out)) return false;
    *out = MakePath(*out);
    return true;
}

}  // namespace detail
}  // namespace velmora
