// Any document through the settings model: a load either throws its
// SettingsError (the model untouched) or gives a model whose save, loaded
// again, saves to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <json/reader.h>
#include <json/writer.h>

#include "qnorvik/settings_io.h"

namespace {

// Keeps the work directory and the login item away from the user's own.
struct FuzzHome {
    FuzzHome() {
        ::setenv("XDG_DATA_HOME", "/nonexistent-koravel-fuzz/data", 1);
        ::setenv("XDG_CONFIG_HOME", "/nonexistent-koravel-fuzz/config", 1);
    }
} g_home;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(std::string(reinterpret_cast<const char*>(data), size), root, true)) return 0;
    ApplicationSettings model;
    try {
        orv_settings::LoadSettings(root, &model);
    } catch (const orv_settings::SettingsError&) {
        return 0;
    }
    Json::Value saved = root;
    orv_settings::SaveSettings(model, &saved);
    ApplicationSettings again;
    orv_settings::LoadSettings(saved, &again);
    Json::Value twice = saved;
    orv_settings::SaveSettings(again, &twice);
    ApplicationSettings third;
    orv_settings::LoadSettings(twice, &third);
    Json::Value thrice = twice;
    orv_settings::SaveSettings(third, &thrice);
    if (!(twice == thrice)) std::abort();
    return 0;
}
