// OnvifEventSettings: the modal dialog that edits one ONVIF custom event of
// a device (name, kind, the data item that carries the state, its active
// value, auto-repeat). For a data item whose type has known values (the
// enumerations of the ONVIF schema file in the resource folder, and
// "boolean") the value is picked from a list, otherwise typed in. GUI
// thread only; the table of known values may be read from any thread once
// built.
#pragma once

#include <map>
#include <memory>

#include <QDialog>
#include <QString>

#include "device_settings/OnvifSchemaTypes.h"

class Ui_OnvifEventSettings;

class OnvifEventSettings : public QDialog {
    Q_OBJECT

public:
    struct Settings {
        QString name;
        QString topic;
        QString repeat = QStringLiteral("auto");
        QString type = QStringLiteral("alarm");
        QString channelSource;
        QString channelType;
        QString dataName;
        QString dataValue;
        std::map<QString, QString> availableData;  // data item -> its type name
    };

    // notSupported: the device no longer announces this event (a warning row).
    OnvifEventSettings(const Settings& settings, bool notSupported, QWidget* parent);
    ~OnvifEventSettings() override;

    // The edited record; meaningful after the dialog was accepted.
    Settings GetResult() const;
    // Accepting checks the fields first and keeps the dialog open on a fault.
    void done(int result) override;

    // The process-wide table of known values, read from the resource folder's
    // schema file on first use.
    static const OnvifKnownValues& WellKnownTypes();

private slots:
    void OnDataNameChanged(int idx);

private:
    std::unique_ptr<Ui_OnvifEventSettings> ui_;
    Settings settings_;
};
