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

protected:
    // After a part of the page was shown or hidden: a page placed somewhere
    // other than (0, 0) takes the height its contents need and keeps its
    // width and place.
    void FitHeightInPlace() {
        if (pos() == QPoint(0, 0)) return;
        const QPoint at = pos();
        const int w = width();
        adjustSize();
        resize(w, height());
        move(at);
    }
};

// Asks for a folder with a modal dialog of parent's, starting in start;
// the chosen folder's absolute path with native separators, or the empty
// string when the user cancels.
QString ChooseFolder(QWidget* parent, const QString& start);
