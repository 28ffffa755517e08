// Shared pieces of the settings model tests: JSON from text, a temporary
// work directory (XDG_DATA_HOME) and login-item folder (XDG_CONFIG_HOME),
// and a device model list whose "Acme" "NVR" counts channels from 1.
#pragma once

#include <cstdlib>
#include <string>

#include <json/reader.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>

namespace settings_test {

inline Json::Value J(const std::string& text) {
    Json::Value v;
    Json::Reader reader;
    if (!reader.parse(text, v)) throw std::runtime_error("bad test JSON: " + reader.getFormattedErrorMessages());
    return v;
}

// Compared as printed: the writers' unsigned numbers equal parsed ones.
inline std::string P(const Json::Value& v) { return v.toStyledString(); }

const char* const kModelList = R"({
  "Acme": {"@dvrs": {"NVR": {"video": "rtsp://{|host|}/ch{|channel|}", "first_channel": 1, "channels": [4]}}}
})";

// Points the work directory and the login items at a fresh folder for the
// life of the object.
class Home {
public:
    Home() {
        Keep("XDG_DATA_HOME", &oldData_, &hadData_);
        Keep("XDG_CONFIG_HOME", &oldConfig_, &hadConfig_);
        ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        kvtest::Run({"mkdir", "-p", WorkDir()});
        kvtest::WriteFile(dir.file("camera_list.json"), kModelList);
    }
    ~Home() {
        Restore("XDG_DATA_HOME", oldData_, hadData_);
        Restore("XDG_CONFIG_HOME", oldConfig_, hadConfig_);
    }
    std::string WorkDir() const { return dir.file("data/KoravelServer"); }
    std::string WorkFile(const std::string& name) const { return WorkDir() + "/" + name; }
    std::string ModelList() const { return dir.file("camera_list.json"); }
    std::string AutostartFile() const { return dir.file("config/autostart/koravel-server.desktop"); }

    kvtest::TempDir dir;

private:
    static void Keep(const char* name, std::string* value, bool* had) {
        const char* v = ::getenv(name);
        *had = v != nullptr;
        if (v) *value = v;
    }
    static void Restore(const char* name, const std::string& value, bool had) {
        if (had)
            ::setenv(name, value.c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::string oldData_, oldConfig_;
    bool hadData_ = false, hadConfig_ = false;
};

}  // namespace settings_test
