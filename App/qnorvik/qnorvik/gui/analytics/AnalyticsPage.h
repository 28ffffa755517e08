// The base of every analytics module's settings page: a frame bound to one
// member of the analytics settings object (SettingsHolder), which edits
// either the global defaults or one camera's settings. GUI thread.
#pragma once

#include <QFrame>
#include <QString>

#include "main_settings/SettingsHolder.h"

class AnalyticsPage : public QFrame, public SettingsHolder {
public:
    explicit AnalyticsPage(QWidget* parent) : QFrame(parent) {}

    // The text of the page's row in the module list.
    virtual QString GetReadableName() const = 0;
    // true: the global defaults; false: one camera's own settings.
    virtual void UseGlobalSettings(bool global) = 0;
};
