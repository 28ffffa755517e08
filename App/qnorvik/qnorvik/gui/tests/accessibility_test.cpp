// What a screen reader hears: every control of every window, dialog, tab
// and wizard page has a name of its own (its label, or what the button
// does), never none and never "...", in English and in French. Read from
// the windows' accessibility trees in the process (QAccessible), offscreen,
// in a network namespace of its own (the device discovery window searches
// the LAN as it opens).
#include <functional>
#include <memory>

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>
#include <QWizard>
#include <kvtest/kvtest.h>
#include <kvtest/netns.h>
#include <kvtest/rtsp_server.h>

#include "cc_cdi/discovery/engine.h"

#include "desktop_kit.h"
#include "device_settings/DeviceSettingsDialog.h"
#include "device_settings/PtzPage.h"
#include "device_settings/PtzWidget.h"
#include "device_settings/ScheduleSetupDialog.h"
#include "device_settings/SubstreamEditDialog.h"
#include "main_settings/ArchiveSettings.h"
#include "main_settings/LocalArchiveManager.h"
#include "main_settings/MainSettingsDialog.h"
#include "main_settings/PersonalizationDialog.h"
#include "roster/RosterTree.h"
#include "update/VersionInfoDialog.h"
#include "window/LocalAddressDialog.h"
#include "window/RosterWindow.h"
#include "wizard/DeviceLookupDialog.h"
#include "wizard/SetupWizard.h"
#include "wizard/WebcamListDeligate.h"

using desktop_test::Home;

namespace {

// The roles a user acts on, as opposed to texts, pictures and frames.
bool IsControl(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::PageTabList:
        return true;
    default:
        return false;
    }
}

QString Describe(QAccessibleInterface* a) {
    QObject* o = a->object();
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("?"),
             o ? o->objectName() : QString(), a->text(QAccessible::Name));
}

// The shown controls under a, each with no name or "..." as its name.
void Unnamed(QAccessibleInterface* a, const QString& where, QStringList* out) {
    if (!a || a->state().invisible) return;
    const QAccessible::Role role = a->role();
    if (IsControl(role)) {
        const QString name = a->text(QAccessible::Name).trimmed();
        // Qt names a field without a label of its own after its group box.
        auto* widget = qobject_cast<QWidget*>(a->object());
        auto* group = widget ? qobject_cast<QGroupBox*>(widget->parentWidget()) : nullptr;
        if (name.isEmpty() || name == QLatin1String("...") || name == QString(QChar(0x2026)) ||
            (group && name == group->title()))
            *out << where + ": " + Describe(a);
    }
    // The rows of a list or a table are its data, not controls; a combo
    // box's list and a spin box's field are the box.
    if (role == QAccessible::List || role == QAccessible::Tree || role == QAccessible::Table ||
        role == QAccessible::ComboBox || role == QAccessible::SpinBox)
        return;
    for (int i = 0; i < a->childCount(); ++i) Unnamed(a->child(i), where, out);
}

QStringList UnnamedIn(QWidget* top, const QString& where) {
    QApplication::processEvents();
    QStringList out;
    Unnamed(QAccessible::queryAccessibleInterface(top), where, &out);
    // A wizard page's step marks say which step each is, the row which the
    // page is at.
    for (QWidget* steps : top->findChildren<QWidget*>(QStringLiteral("headerSteps"))) {
        if (!steps->isVisibleTo(top)) continue;
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(steps);
        if (row->text(QAccessible::Name).isEmpty()) out << where + ": " + Describe(row);
        for (QLabel* mark : steps->findChildren<QLabel*>())
            if (!mark->objectName().startsWith(QLatin1String("dots")) &&
                QAccessible::queryAccessibleInterface(mark)->text(QAccessible::Name).isEmpty())
                out << where + ": " + Describe(QAccessible::queryAccessibleInterface(mark));
    }
    return out;
}

// Each tab of each tab widget of the window shown in turn. A page that
// shows some of its controls only once something has happened (a preview
// started) is walked once settle has brought it there; settle says what
// kept it from getting there, if anything did.
QStringList UnnamedInTabs(QWidget* top, const QString& where,
                          const std::function<QString(QWidget* page)>& settle = {}) {
    QStringList out = UnnamedIn(top, where);
    for (QTabWidget* tabs : top->findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabEnabled(i)) continue;
            tabs->setCurrentIndex(i);
            const QString page = where + " / " + tabs->tabText(i);
            const QString unsettled = settle ? settle(tabs->widget(i)) : QString();
            if (!unsettled.isEmpty()) out << page + ": " + unsettled;
            out << UnnamedIn(top, page);
        }
    return out;
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyControlHasAName_data();
    void everyControlHasAName();
    void cleanup();

private:
    QTranslator* app_ = nullptr;
    QTranslator* qt_ = nullptr;
};

void AccessibilityTest::initTestCase() {
    WebcamListDeligate::SetAudioInputList([] { return std::vector<device_db::audio_input::DeviceInfo>(); });
}

void AccessibilityTest::cleanup() {
    for (QTranslator** t : {&app_, &qt_}) {
        if (!*t) continue;
        QCoreApplication::removeTranslator(*t);
        delete *t;
        *t = nullptr;
    }
}

void AccessibilityTest::everyControlHasAName_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << QString("en");
    QTest::newRow("fr") << QString("fr");
}

void AccessibilityTest::everyControlHasAName() {
    QFETCH(QString, language);
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    config["gui"]["desktop"]["language"] = language.toStdString();
    home.WriteConfig(config);
    RosterWindow::LoadAndInstallTranslators(&app_, &qt_, language);
    RosterWindow w{CommandLineSettings()};
    ApplicationSettings settings = *w.GetApplicationSettings();
    QStringList unnamed;

    w.InitialShow();
    unnamed << UnnamedIn(&w, "main window");
    {
        SetupWizard wizard(settings, nullptr, nullptr);
        wizard.show();
        for (int id : wizard.pageIds()) {
            wizard.setStartId(id);
            wizard.restart();
            unnamed << UnnamedIn(&wizard, QStringLiteral("wizard page %1").arg(id));
        }
    }
    {
        // The PTZ page shows its pad over the preview once it runs: a camera
        // that plays, so that the pad is there, and stays, when its page is
        // walked.
        std::string why;
        std::unique_ptr<kvtest::RtspServer> stream;
        if (kvtest::RtspServer::Available(&why)) stream.reset(new kvtest::RtspServer);
        for (const bool ptz : {true, false}) {
            ApplicationSettings::IpCamera camera = desktop_test::PorchCamera();
            if (stream) camera.streamHigh.url = QString::fromStdString(stream->Url("/video"));
            camera.usePtz = ptz;
            DeviceSettingsDialog dialog(&settings, nullptr);
            dialog.SetSettings(camera);
            dialog.show();
            QWidget* pad = dialog.ptzPage()->ptzWidget();
            unnamed << UnnamedInTabs(&dialog, "camera dialog", [&](QWidget* page) {
                if (page != dialog.ptzPage() || !ptz) return QString();
                if (!stream) return QStringLiteral("no camera to preview, the PTZ pad is not shown: ") + why.c_str();
                return QTest::qWaitFor([&] { return pad->isVisible(); }, 60000)
                           ? QString()
                           : QStringLiteral("the PTZ pad was not shown within 60 s of the preview's start");
            });
        }
    }
    {
        DeviceLookupDialog dialog(&w, DeviceLookupDialog::SearchAll);
        dialog.show();
        unnamed << UnnamedIn(&dialog, "device discovery");
    }
    {
        MainSettingsDialog dialog(nullptr);
        dialog.SetSettings(settings);
        dialog.show();
        unnamed << UnnamedInTabs(&dialog, "settings");
    }
    {
        ArchiveSettings dialog(settings.archives, settings.archives.begin()->second, nullptr);
        dialog.show();
        unnamed << UnnamedIn(&dialog, "archive settings");
    }
    {
        LocalArchiveManager dialog(settings, nullptr);
        dialog.show();
        unnamed << UnnamedIn(&dialog, "archive manager");
    }
    const std::vector<std::pair<QString, std::function<QDialog*()>>> small = {
        {"version", [] { return new VersionInfoDialog(nullptr); }},
        {"schedule", [] { return new ScheduleSetupDialog(nullptr); }},
        {"substream", [] { return new SubstreamEditDialog(nullptr); }},
        {"personalization", [] { return new PersonalizationDialog(nullptr); }},
        {"local address", [&] { return new LocalAddressDialog(config, settings, nullptr); }},
    };
    for (const auto& s : small) {
        std::unique_ptr<QDialog> dialog(s.second());
        dialog->show();
        unnamed << UnnamedInTabs(dialog.get(), s.first);
    }
    unnamed.removeDuplicates();
    for (const QString& u : unnamed) qInfo("%s", qPrintable(u));
    QVERIFY2(unnamed.isEmpty(), qPrintable(QString::number(unnamed.size()) + "\n" + unnamed.join("\n")));
}

int main(int argc, char** argv) {
    // The discovery window's search stays inside the namespace: loopback
    // alone, nothing answers.
    kvtest::NetNamespace isolated;
    isolated.Enter();
    QApplication app(argc, argv);
    cc_discovery::DiscoveryManager engine(cc_discovery::Discovery::Instance());
    AccessibilityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "accessibility_test.moc"
