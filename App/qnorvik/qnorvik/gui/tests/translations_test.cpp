// The program's catalogues against its sources (lupdate over the sources
// into a copy of each one), the menus' accelerators in every shipped
// language, and a language chosen in the settings dialog taking over the
// program, Qt's own buttons included, at the next start.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>
#include <QTreeWidget>
#include <QXmlStreamReader>

#include "desktop_kit.h"
#include "device_settings/OnvifEventSettings.h"
#include "main_settings/MainSettingsDialog.h"
#include "startup/Resources.h"
#include "startup/Startup.h"
#include "window/RosterWindow.h"
#include "window/TrayAndStatusBarController.h"
#include "wizard/DeviceLookupDialog.h"
#include "wizard/SetupWizard.h"
#include "wizard/WizardPageKit.h"

using desktop_test::Home;

namespace {

QStringList Matches(const QString& text, const QRegularExpression& re) {
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();) found << it.next().captured(0);
    found.sort();
    return found;
}

QStringList Placeholders(const QString& text) {
    static const QRegularExpression re(QStringLiteral("%L?[0-9]+"));
    return Matches(text, re);
}

// Rich-text tags (lower-case names: "<Default>" and "<None>" are texts).
QStringList Tags(const QString& text) {
    static const QRegularExpression re(QStringLiteral("</?[a-z][a-z0-9]*(\\s[^<>]*)?/?>"));
    return Matches(text, re);
}

// "&" that marks an accelerator: not "&&" and not an entity ("&quot;").
int Accelerators(const QString& text) {
    static const QRegularExpression re(QStringLiteral("&(?!&|#?[A-Za-z0-9]+;)"));
    return Matches(QString(text).replace(QStringLiteral("&&"), QString()), re).size();
}

// What is wrong with one message of a catalogue that lupdate has just
// brought up to date; empty when nothing is.
QString Fault(const QString& type, const QString& source, const QString& translation) {
    if (type == QLatin1String("unfinished")) return translation.isEmpty() ? "missing" : "unfinished";
    if (type == QLatin1String("vanished") || type == QLatin1String("obsolete")) return "obsolete";
    if (source.contains(QLatin1String("an Koravel"))) return "\"an Koravel\" in the source";
    if (Placeholders(source) != Placeholders(translation)) return "placeholders differ";
    if (Tags(source) != Tags(translation)) return "markup differs";
    if (Accelerators(source) != Accelerators(translation)) return "accelerator differs";
    return QString();
}

// Every fault of the catalogue as "<fault>: <context>: <source>".
QStringList CatalogueFaults(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {"cannot be read"};
    QXmlStreamReader xml(&file);
    QStringList faults;
    QString context, source, translation, type;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                source.clear();
                translation.clear();
                type.clear();
            } else if (name == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                type = xml.attributes().value(QStringLiteral("type")).toString();
                translation = xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            const QString fault = Fault(type, source, translation);
            if (!fault.isEmpty()) faults << fault + ": " + context + ": " + source;
        }
    }
    if (xml.hasError()) faults << "not readable XML: " + xml.errorString();
    return faults;
}

QStringList ShippedLanguages() {
    QStringList languages;
    for (const QString& qm : QDir(GetDiskResourceDirectory()).entryList({"qnorvik_*.qm"}, QDir::Files, QDir::Name))
        languages << qm.mid(8, qm.size() - 11);
    return languages;
}

// A menu's entries whose accelerator another entry of it has too.
QStringList SharedAccelerators(const QString& title, const QList<QAction*>& actions) {
    QMap<QKeySequence, QStringList> byKey;
    for (QAction* a : actions)
        if (!a->isSeparator() && a->isVisible() && !QKeySequence::mnemonic(a->text()).isEmpty())
            byKey[QKeySequence::mnemonic(a->text())] << a->text();
    QStringList shared;
    for (const QStringList& texts : byKey)
        if (texts.size() > 1) shared << title + ": " + texts.join(" / ");
    return shared;
}

// The two translators of a language, installed for the object's life.
struct Translators {
    Translators() = default;
    explicit Translators(const QString& language) {
        RosterWindow::LoadAndInstallTranslators(&app, &qt, language);
    }
    ~Translators() {
        delete app;
        delete qt;
    }
    QTranslator* app = nullptr;
    QTranslator* qt = nullptr;
};

}  // namespace

class TranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void cataloguesCoverTheSources();
    void menuAcceleratorsDiffer_data();
    void menuAcceleratorsDiffer();
    void languageChosenInSettingsAfterRestart();
    void textsPassedByNameInTheLanguage();
};

// Each catalogue, brought up to date with the sources as the build does:
// every text of the program translated and finished, none left over, and
// each translation with its source's placeholders, rich-text tags and
// accelerator. The failure names each fault's text per catalogue.
void TranslationsTest::cataloguesCoverTheSources() {
    const QString gui = QString::fromUtf8(KVTEST_SOURCE_DIR) + "/App/qnorvik/qnorvik/gui/";
    const QDir dir(gui + "translations");
    const QStringList catalogues = dir.entryList({"qnorvik_*.ts"}, QDir::Files, QDir::Name);
    QVERIFY2(catalogues.size() >= 5, qPrintable(catalogues.join(' ')));
    kvtest::TempDir work;
    QStringList areas;
    for (const QString& area : QStringLiteral(QNORVIK_GUI_AREAS).split(',')) areas << gui + area;
    QStringList report;
    for (const QString& name : catalogues) {
        const QString copy = QString::fromStdString(work.file(name.toStdString()));
        QVERIFY(QFile::copy(dir.filePath(name), copy));
        QProcess lupdate;
        lupdate.start(QStringLiteral(KV_LUPDATE),
                      QStringList{"-silent", "-locations", "none", "-recursive"} + areas + QStringList{"-ts", copy});
        QVERIFY(lupdate.waitForFinished(120000));
        QVERIFY2(lupdate.exitCode() == 0, lupdate.readAllStandardError().constData());
        const QStringList faults = CatalogueFaults(copy);
        if (!faults.isEmpty()) report << name + " (" + QString::number(faults.size()) + "):\n  " + faults.join("\n  ");
    }
    QVERIFY2(report.isEmpty(), qPrintable("\n" + report.join('\n')));
}

void TranslationsTest::menuAcceleratorsDiffer_data() {
    QTest::addColumn<QString>("language");
    const QStringList shipped = ShippedLanguages();
    QVERIFY2(shipped.contains("de") && shipped.contains("pt"), qPrintable(shipped.join(' ')));
    for (const QString& l : shipped) QTest::newRow(qPrintable(l)) << l;
}

// In each shipped language the entries of the menu bar, of each of its
// menus and of the tray menu have accelerators of their own.
void TranslationsTest::menuAcceleratorsDiffer() {
    QFETCH(QString, language);
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"));
    Translators translators(language);
    QVERIFY(!translators.app->isEmpty());
    RosterWindow w{CommandLineSettings()};
    w.InitialShow();
    QStringList shared = SharedAccelerators("menu bar", w.menuBar()->actions());
    for (QAction* title : w.menuBar()->actions())
        if (title->menu()) shared << SharedAccelerators(title->text(), title->menu()->actions());
    QVERIFY(w.Tray()->Menu());
    shared << SharedAccelerators("tray", w.Tray()->Menu()->actions());
    QVERIFY2(shared.isEmpty(), qPrintable(shared.join('\n')));
}

// German picked in the settings dialog is saved; the next start's steps on
// the saved file show the window in German and Qt's message-box buttons
// with it.
void TranslationsTest::languageChosenInSettingsAfterRestart() {
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"));
    {
        Translators english(QStringLiteral("en"));
        RosterWindow w{CommandLineSettings()};
        w.InitialShow();
        QCOMPARE(w.menuBar()->actions().first()->text(), QStringLiteral("&General"));
        bool picked = false;
        desktop_test::ModalAnswerer answerer([&](QWidget* modal) {
            auto* dialog = qobject_cast<MainSettingsDialog*>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("languageCombo"));
            const int german = combo ? combo->findText(QStringLiteral("Deutsch")) : -1;
            picked = german >= 0;
            if (picked) combo->setCurrentIndex(german);
            dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
        });
        w.OnSettings();
        QVERIFY(picked);
    }
    QCOMPARE(QString::fromStdString(home.Config()["gui"]["desktop"]["language"].asString()), QStringLiteral("de"));

    StartupConfiguration config = LoadStartupConfiguration(QString::fromStdString(home.WorkFile("camcored.config")));
    QVERIFY(config.loaded);
    ApplicationSettings settings;
    QVERIFY(LoadStartupSettings(config.document, &settings, &config.failure));
    Translators restarted;
    SetupTranslations(&restarted.app, &restarted.qt, config.loaded, settings.general.language);
    RosterWindow w{CommandLineSettings()};
    w.InitialShow();
    QCOMPARE(w.menuBar()->actions().first()->text(), QStringLiteral("&Allgemein"));
    QCOMPARE(w.findChild<QAction*>(QStringLiteral("exitAction"))->text(), QStringLiteral("&Beenden"));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Koravel Server"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QStringLiteral("Ja"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove('&'), QStringLiteral("Nein"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text().remove('&'), QStringLiteral("Abbrechen"));
}

// Texts that reach the translator through a helper, a table or another
// library, in German: each is looked up in the context the catalogue files
// it under, so it is shown as the catalogue says and not in English.
void TranslationsTest::textsPassedByNameInTheLanguage() {
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"));
    Translators german(QStringLiteral("de"));
    const auto de = [&](const char* context, const char* source) {
        const QString t = german.app->translate(context, source);
        return t.isEmpty() || t == QLatin1String(source) ? QStringLiteral("untranslated: ") + source : t;
    };

    ApplicationSettings s;
    SetupWizard wizard(s, nullptr, nullptr);
    const QList<QPair<int, const char*>> titles = {{SetupWizard::kMaster, "Choose setup option"},
                                                   {SetupWizard::kCameraList, "Cameras"},
                                                   {SetupWizard::kFinish, "Installation completed"},
                                                   {SetupWizard::kCopyStart, "Copy from?"},
                                                   {SetupWizard::kCopyFinish, "Configuration copied"}};
    for (const auto& t : titles) {
        auto* title = wizard.page(t.first)->findChild<QLabel*>(QStringLiteral("headerTitle"));
        QVERIFY2(title, t.second);
        QCOMPARE(title->text(), wizard_kit::RichText(de("SetupWizard", t.second)));
    }

    OnvifEventSettings::Settings event;
    event.topic = QStringLiteral("RuleEngine/CellMotionDetector/Motion");
    OnvifEventSettings dialog(event, false, nullptr);
    auto* form = dialog.findChild<QFormLayout*>();
    QVERIFY(form);
    const QList<QPair<const char*, const char*>> labels = {{"leTopic", "Topic:"}, {"cbRepeate", "Auto repeat:"}};
    for (const auto& l : labels) {
        auto* label = qobject_cast<QLabel*>(form->labelForField(dialog.findChild<QWidget*>(l.first)));
        QVERIFY2(label, l.first);
        QCOMPARE(label->text(), de("OnvifEventSettings", l.second));
    }

    RosterWindow w{CommandLineSettings()};
    DeviceLookupDialog lookup(&w, DeviceLookupDialog::SearchAll);
    QTRY_VERIFY(lookup.findChild<QPushButton*>(QStringLiteral("updateButton"))->isEnabled());
    discovery::BasicDevice unnamed;
    unnamed.discovery = {"UpnpDiscovery"};
    unnamed.ipAddr = "10.0.0.5";
    lookup.UpdateDeviceTree({unnamed});
    QCOMPARE(lookup.findChild<QTreeWidget*>(QStringLiteral("deviceTree"))->topLevelItem(0)->text(2),
             de("DeviceLookupDialog", "Unknown device"));

    QCOMPARE(ApplicationSettings::Archive::DefaultArchiveSettings().name, de("MainSettingsDialog", "Local archive"));
}

QTEST_MAIN(TranslationsTest)
#include "translations_test.moc"
