// The import of the INI settings file that older versions wrote through
// QSettings ("KoravelServer.ini" in the work directory) and of their
// schedule file "schedule.json", into the settings model. Absent keys keep
// the model's values; every overload returns true. Runs on the start-up
// thread; the QSettings object is the caller's.
#pragma once

#include <vector>

#include "qnorvik/ApplicationSettings.h"

class QSettings;

namespace orv_legacy_settings {

bool LoadApplicationSettings(QSettings* ini, ApplicationSettings* settings);
bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::General* general);
bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::Archive* archive);
bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::Profile* profile);
bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::LocalView* view);
bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::HttpProxy* proxy);
bool LoadApplicationSettings(QSettings* ini, std::vector<ApplicationSettings::WebCamera>* webcams);
bool LoadApplicationSettings(QSettings* ini, std::vector<ApplicationSettings::IpCamera>* cameras);
bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::WebCamera* webcam);
bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::IpCamera* camera);
bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::MotionDetector* detector);

}  // namespace orv_legacy_settings
