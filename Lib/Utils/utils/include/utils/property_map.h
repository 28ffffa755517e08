// A map from text keys to values of any copyable type, read back only as the
// stored type. No lock: one thread builds a map, then hands it over; a map
// that several threads share is only read.
#pragma once

#include <boost/any.hpp>

#include <cstring>
#include <map>
#include <string>
#include <typeinfo>

namespace utils {

class PropertyMap {
public:
    typedef std::map<std::string, boost::any> Container;
    typedef Container::iterator iterator;
    typedef Container::const_iterator const_iterator;

    PropertyMap() {}
    PropertyMap(const PropertyMap& other) : values_(other.values_) {}
    PropertyMap& operator=(const PropertyMap& other) {
        if (this != &other) {
            Container copy(other.values_);
            values_.swap(copy);
        }
        return *this;
    }

    void Swap(PropertyMap* other) { values_.swap(other->values_); }
    void swap(PropertyMap& other) { values_.swap(other.values_); }

    void Clear() { values_.clear(); }
    void RemoveValue(const std::string& key) { values_.erase(key); }
    bool HasValue(const std::string& key) const { return values_.count(key) != 0; }

    iterator Find(const std::string& key) { return values_.find(key); }
    const_iterator Find(const std::string& key) const { return values_.find(key); }
    iterator begin() { return values_.begin(); }
    iterator end() { return values_.end(); }
    const_iterator begin() const { return values_.begin(); }
    const_iterator end() const { return values_.end(); }

    template <typename T>
    void SetValue(const std::string& key, const T& value) {
        values_[key] = value;
    }
    // A text literal is kept as std::string, never as a character pointer.
    void SetValue(const std::string& key, const char* value) { values_[key] = std::string(value); }

    // The stored value when the key holds exactly a T, else null. Types are
    // compared by name so that values made in another shared library match.
    template <typename T>
    const T* GetValue(const std::string& key) const {
        const_iterator it = values_.find(key);
        if (it == values_.end() || !SameType(it->second.type(), typeid(T))) return nullptr;
        return boost::unsafe_any_cast<T>(&it->second);
    }
    template <typename T>
    T* GetValue(const std::string& key) {
        iterator it = values_.find(key);
        if (it == values_.end() || !SameType(it->second.type(), typeid(T))) return nullptr;
        return boost::unsafe_any_cast<T>(&it->second);
    }
    // Copies the value into *out when the key holds exactly a T.
    template <typename T>
    bool GetValue(const std::string& key, T* out) const {
        const T* v = GetValue<T>(key);
        if (!v) return false;
        *out = *v;
        return true;
    }

private:
    static bool SameType(const boost::typeindex::type_info& a, const std::type_info& b) {
        const char* an = a.name();
        const char* bn = b.name();
        if (*an == '*') ++an;
        if (*bn == '*') ++bn;
        return std::strcmp(an, bn) == 0;
    }

    Container values_;
};

inline void swap(PropertyMap& a, PropertyMap& b) { a.swap(b); }

}  // namespace utils
