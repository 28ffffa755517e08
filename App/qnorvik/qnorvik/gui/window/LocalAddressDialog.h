// LocalAddressDialog (Help, "Local address..."): where players on this
// computer reach the server: for each camera in use its live (FLV) and
// preview (JPEG) address with the local view's token, and a button that
// copies them all. Local view off: says so. GUI thread only.
#pragma once

#include <QDialog>
#include <QStringList>
#include <json/value.h>

#include "qnorvik/ApplicationSettings.h"

class QPlainTextEdit;

class LocalAddressDialog : public QDialog {
    Q_OBJECT

public:
    // The addresses of the document's "localView" section (its address and
    // port, as the server listens) for the settings' cameras; empty when
    // local view is off. Shown: the cameras' names as a window shows them
    // (ShownName); otherwise as they are, which is what Copy copies.
    static QStringList Addresses(const Json::Value& config, const ApplicationSettings& settings, bool shown = false);

    LocalAddressDialog(const Json::Value& config, const ApplicationSettings& settings, QWidget* parent);

private:
    QPlainTextEdit* text_ = nullptr;
};
