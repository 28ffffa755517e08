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
#include <string>
#include <vector>

#include <QByteArray>
#include <QDialog>
#include <QString>

class Ui_OnvifEventSettings;

// Type name (without namespace prefix) -> its known values, in document order.
using OnvifKnownValues = std::map<std::string, std::vector<std::string>>;

// The schema file's name in the program's resource folder.
extern const char kOnvifSchemaFileName[];
// Larger schema files are refused unread.
constexpr qint64 kOnvifSchemaMaxBytes = 8 * 1024 * 1024;

// Adds the enumerations of the simple types of an XML schema text to
// table; names already in it keep their values, a simple type without
// enumeration values adds nothing. The text is not allowed a DTD and no
// entity or schema is fetched. A document that is not well-formed, or ends
// early, stops the read: the simple types completed before stay, and false
// comes back with the reason in *error.
bool ReadOnvifSimpleTypes(const QByteArray& xml, OnvifKnownValues* table, QString* error);
// "boolean" (true, false) and the simple types of the schema file at path;
// a file that cannot be read or parsed is logged as one error line.
OnvifKnownValues LoadOnvifKnownValues(const QString& path);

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
