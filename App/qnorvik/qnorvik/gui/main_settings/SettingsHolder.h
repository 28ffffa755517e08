// SettingsHolder: the tie between a settings page and its JSON object of
// the configuration. SetSettings finds the page's object in a larger value
// (under the page's key, else under an older key configurations used, or
// the whole value for a page without a key), keeps it and lets the page
// show it; the owner later lets the page write its controls back into the
// kept object (UpdateSettings(StoredSettings())) and copies it, so keys the
// page does not know survive. A value that is not a JSON object counts as
// absent: the page gets null and shows its defaults.
//
// The second base of pages whose first base is QWidget; they are destroyed
// through that base (the destructor here is not virtual, and protected).
// GUI thread only.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

class SettingsHolder {
public:
    // The key of the page's object in the value SetSettings gets; empty:
    // the page works on that value itself.
    virtual std::string JsonParameter() const = 0;
    // Older keys of the same object, most preferred first.
    virtual std::vector<std::string> LegacyJsonParameters() const;
    // Shows the object; a null or incomplete one shows the defaults.
    virtual void ProcessSettings(const Json::Value& settings) = 0;
    // Writes the page's values into the object, other keys untouched.
    virtual void UpdateSettings(Json::Value& settings) const = 0;

    void SetSettings(const Json::Value& settings);
    // JsonParameter() and then the legacy keys.
    std::vector<std::string> FullNamesList() const;

    Json::Value& StoredSettings() { return stored_; }
    const Json::Value& StoredSettings() const { return stored_; }

protected:
    SettingsHolder() = default;
    ~SettingsHolder() = default;

private:
    Json::Value stored_;
};
