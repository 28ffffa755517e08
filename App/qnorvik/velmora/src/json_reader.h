// Typed reading of configuration keys. A key is applied only when present; a
// present null reads as false, 0 or the empty text. A value of another type,
// a number out of the field's range or a negative number for an unsigned
// field is refused with CamCoreError naming the file, the section and the key.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "velmora/config_keys.h"
#include "velmora/error.h"

namespace velmora {
namespace detail {

// The file whose keys are being read on this thread (for error texts).
class ScopedConfigFile {
public:
    explicit ScopedConfigFile(const std::string& path);
    ~ScopedConfigFile();
    ScopedConfigFile(const ScopedConfigFile&) = delete;
    ScopedConfigFile& operator=(const ScopedConfigFile&) = delete;

private:
    std::string saved_;
};

[[noreturn]] void Refuse(const std::string& section, const std::string& key, const std::string& reason);

// A section read through its table (config_keys.h): asking for a key the
// table lacks throws std::logic_error, so the table lists what is read.
class Section {
public:
    Section(const Json::Value& value, const ConfigSection& table) : value_(value), table_(table), name_(table.name) {}

    const Json::Value& Value() const { return value_; }
    const std::string& Name() const { return name_; }
    bool Has(const char* key) const;
    const Json::Value& Get(const char* key) const;

    bool Read(const char* key, bool* out) const;
    bool Read(const char* key, int32_t* out) const;
    bool Read(const char* key, uint32_t* out) const;
    bool Read(const char* key, int64_t* out) const;
    bool Read(const char* key, std::string* out) const;
    // As Read, then passed through MakePath.
    bool ReadPath(const char* key, std::string* out) const;
    // The first name when present, else the alternative.
    template <class T>
    bool Read(const char* key, const char* alternative, T* out) const {
        return Has(key) ? Read(key, out) : Read(alternative, out);
    }

private:
    const Json::Value& value_;
    const ConfigSection& table_;
    std::string name_;
};

// Refuses a section that is present but not an object.
void RequireObject(const Json::Value& value, const std::string& section);

}  // namespace detail
}  // namespace velmora
