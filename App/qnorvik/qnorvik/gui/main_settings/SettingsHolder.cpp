#include "main_settings/SettingsHolder.h"

namespace {

// Configurations written by hand or by older programs may hold any JSON
// there; reading members of a non-object would throw.
Json::Value ObjectOrNull(const Json::Value& value) { return value.isObject() ? value : Json::Value(); }

}  // namespace

std::vector<std::string> SettingsHolder::LegacyJsonParameters() const { return {}; }

std::vector<std::string> SettingsHolder::FullNamesList() const {
    const std::vector<std::string> legacy = LegacyJsonParameters();
    std::vector<std::string> names;
    names.reserve(legacy.size() + 1);
    names.push_back(JsonParameter());
    names.insert(names.end(), legacy.begin(), legacy.end());
    return names;
}

void SettingsHolder::SetSettings(const Json::Value& settings) {
    if (JsonParameter().empty()) {
        stored_ = ObjectOrNull(settings);
    } else {
        stored_ = Json::Value();
        if (settings.isObject()) {
            for (const std::string& name : FullNamesList()) {
                const Json::Value* member = settings.find(name.data(), name.data() + name.size());
                if (member && member->isObject()) {
                    stored_ = *member;
                    break;
                }
            }
        }
    }
    ProcessSettings(stored_);
}
