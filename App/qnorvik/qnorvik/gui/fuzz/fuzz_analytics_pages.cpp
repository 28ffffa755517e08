// Arbitrary JSON through the analytics settings page, with every module
// page, in global and in per-camera mode, and through the local events
// page; and arbitrary time limit texts through the time limit reader.
// Checked: nothing throws or crashes; members that no page owns come back
// as they were; what was saved loads and saves to the same; a time limit
// that reads writes back as the same number and letter.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include <QApplication>
#include <QString>
#include <json/reader.h>

#include "analytics/AnalyticsGeneral.h"
#include "analytics/AnalyticsJson.h"
#include "analytics/LocalEventsPage.h"

namespace {

const AvailableAnalytics kModules = {
    {"global", cc_vca::ModuleInfo::kAvailable},         {"frame_saver", cc_vca::ModuleInfo::kAvailable},
    {"tampering_detector", cc_vca::ModuleInfo::kAvailable}, {"face_best_shot", cc_vca::ModuleInfo::kAvailable},
    {"faces", cc_vca::ModuleInfo::kAvailable},           {"plugin_faces", cc_vca::ModuleInfo::kNotInstalled}};

const std::set<std::string> kOwned = {"global",        "frame_saver", "tampering_detector", "face_best_shot",
                                      "faces",         "plugin_faces", "tevian_faces"};

Json::Value RoundTrip(SettingsHolder& page, const Json::Value& object) {
    page.SetSettings(object);
    page.UpdateSettings(page.StoredSettings());
    return page.StoredSettings();
}

void CheckTimeLimit(const QString& text) {
    int number = 0;
    QString letter;
    if (!analytics_json::ParseTimeLimit(text, &number, &letter)) return;
    int again = 0;
    QString letterAgain;
    if (!analytics_json::ParseTimeLimit(QString::number(number) + letter, &again, &letterAgain) || again != number ||
        letterAgain != letter)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool global = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckTimeLimit(QString::fromUtf8(text.data(), static_cast<int>(text.size())));

    Json::Value object;
    Json::Reader reader;
    if (!reader.parse(text, object, false)) return 0;

    // Made once for speed; the checks hold whatever a page still shows from
    // an earlier input.
    static AnalyticsGeneral* hosts[2] = {new AnalyticsGeneral(nullptr, kModules),
                                         new AnalyticsGeneral(nullptr, kModules)};
    static bool modes = (hosts[1]->UseGlobalSettings(false), true);
    (void)modes;
    AnalyticsGeneral& host = *hosts[global ? 0 : 1];
    const Json::Value saved = RoundTrip(host, object);
    if (object.isObject()) {
        for (const std::string& name : object.getMemberNames())
            if (!kOwned.count(name) && (!saved.isMember(name) || saved[name] != object[name])) std::abort();
    } else if (!saved.isNull() && !(saved.isObject() && saved.empty())) {
        // A value that is not an object loads as nothing; only the pages'
        // own members can come back.
        for (const std::string& name : saved.getMemberNames())
            if (!kOwned.count(name)) std::abort();
    }
    if (RoundTrip(host, saved) != saved) std::abort();

    static LocalEventsPage& events = *new LocalEventsPage(nullptr);
    const Json::Value local = RoundTrip(events, object);
    if (RoundTrip(events, local) != local) std::abort();
    return 0;
}
