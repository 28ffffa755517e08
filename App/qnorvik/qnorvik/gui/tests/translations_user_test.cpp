// The program in German, Russian and Japanese as a user sees it, on the
// display fixture: the setup wizard's first page of a first run, then the
// main window and the camera settings dialog of a configured server, each
// with its window title in the language and its texts read back off the
// screen in it (text recognition in that language): one of the program's
// own and one of Qt's (a button). What is expected is what the shipped
// catalogues say, so the test reads the wording it is given. On a
// 1024x600 screen, in English and in Russian, the main window (saved at a
// larger size) and the camera settings dialog stay inside the screen: its
// OK and Cancel and the window's status bar are read there.
#include <QDir>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>
#include <kvtest/display.h>

#include "startup/Resources.h"
#include "user_kit.h"

using desktop_test::Home;
using desktop_test::LogHas;
using desktop_test::Qnorvik;
using desktop_test::WaitForText;
using kvtest::Display;
using kvtest::Rect;

namespace {

// A language's catalogues, the program's and Qt's, as the program loads them.
class Catalogue {
public:
    explicit Catalogue(const QString& language) {
        program_ = app_.load(QLocale(language), QStringLiteral("qnorvik"), QStringLiteral("_"),
                             GetDiskResourceDirectory());
        qt_.load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    }
    bool program() const { return program_; }
    bool qt() const { return !qt_.isEmpty(); }

    // The translation (the source where there is none).
    QString Raw(const char* context, const char* source) const {
        QString t = app_.translate(context, source);
        if (t.isEmpty()) t = qt_.translate(context, source);
        return t.isEmpty() ? QString::fromUtf8(source) : t;
    }
    // As it is drawn: without its accelerator ("&Stop", "停止(&S)") and
    // the dots of a command that opens a window.
    std::string Shown(const char* context, const char* source) const {
        QString t = Raw(context, source);
        t.remove(QRegularExpression(QStringLiteral("\\(&.\\)"))).remove('&');
        t.remove(QRegularExpression(QStringLiteral("(\\.\\.\\.|…)$")));
        return t.trimmed().toStdString();
    }

private:
    QTranslator app_, qt_;
    bool program_ = false;
};

Json::Value WithLanguage(Json::Value config, const QString& language) {
    config["gui"]["desktop"]["language"] = language.toStdString();
    return config;
}

unsigned long FindTitled(const Display& display, const QString& title, std::chrono::seconds timeout) {
    return display.FindWindow("^" + QRegularExpression::escape(title).toStdString() + "$", timeout);
}

// The phrase read in the area of a new screenshot in the OCR languages, up
// to 20 s; width 0 when it is not.
Rect Reads(const Display& display, const Rect& area, const std::string& phrase, const std::string& shot,
           const std::string& lang) {
    Rect at;
    kvtest::WaitUntil(
        [&] {
            at = display.FindText(display.Screenshot(shot), area, phrase, shot + "-text", lang);
            return at.width > 0;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(300));
    return at;
}

// Once the server has started: the toolbar's Stop, then the camera's
// Settings from its menu in the list. The camera dialog's window, or 0.
unsigned long StopAndOpenCameraSettings(const Display& display, const Home& home, const Rect& g, const Catalogue& tr,
                                        const std::string& lang) {
    const Rect top{g.x, g.y, g.width, 110};
    if (!kvtest::WaitUntil([&] { return LogHas(home, "ChangeServerState to: 2"); }, std::chrono::seconds(90)))
        return 0;
    const Rect stopAt = Reads(display, top, tr.Shown("ActionStartStop", "&Stop"), "window-toolbar", lang);
    if (stopAt.width == 0 || !display.Click(stopAt.x + stopAt.width / 2, stopAt.y + stopAt.height / 2) ||
        !kvtest::WaitUntil([&] { return LogHas(home, "ChangeServerState to: 0"); }, std::chrono::seconds(60)))
        return 0;
    const Rect camera = WaitForText(display, Rect{g.x, g.y + 90, g.width, 200}, "Demo camera", "tree");
    if (camera.width == 0 || !display.Click(camera.x + camera.width / 2, camera.y + camera.height / 2, 3)) return 0;
    const Rect settingsAt = Reads(display, Rect{camera.x, camera.y + camera.height, 400, 300},
                                  tr.Shown("RosterTreeIpcamCategory", "Settings..."), "camera-menu", lang);
    if (settingsAt.width == 0 || !display.Click(settingsAt.x + settingsAt.width / 2, settingsAt.y + settingsAt.height / 2))
        return 0;
    return FindTitled(display, tr.Raw("DeviceSettingsDialog", "Camera settings"), std::chrono::seconds(20));
}

}  // namespace

class TranslationsUserTest : public QObject {
    Q_OBJECT

private slots:
    void windowsReadInTheLanguage_data();
    void windowsReadInTheLanguage();
    void smallScreenKeepsEveryWindowOnIt_data();
    void smallScreenKeepsEveryWindowOnIt();
};

void TranslationsUserTest::windowsReadInTheLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("ocr");  // tesseract's languages
    // The program started with no locale at all (as a service or a session
    // without LANG may start it): its titles that are not ASCII reached the
    // window manager (WM_NAME) as mojibake.
    QTest::addColumn<bool>("noLocale");
    QTest::newRow("de") << "de" << "deu" << false;
    // Russian with English for the Latin names among its texts. Japanese
    // alone: with English beside it, "設定..." is read as "BRIE...".
    QTest::newRow("ru") << "ru" << "rus+eng" << false;
    QTest::newRow("ja, no locale") << "ja" << "jpn" << true;
}

void TranslationsUserTest::windowsReadInTheLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, ocr);
    QFETCH(bool, noLocale);
    const std::string lang = ocr.toStdString();
    const std::vector<std::string> prefix =
        noLocale ? std::vector<std::string>{"env", "-u", "LANG", "-u", "LANGUAGE", "-u", "LC_ALL", "-u", "LC_CTYPE"}
                 : std::vector<std::string>{};
    const Catalogue tr(language);
    QVERIFY2(tr.qt(), qPrintable("no qtbase catalogue for " + language));
    Display::Options options;
    options.shotPrefix = "translations-" + language.toStdString();
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    const auto reads = [&](const Rect& area, const std::string& phrase, const std::string& shot) {
        return Reads(display, area, phrase, shot, lang);
    };

    {
        // A first run: the wizard's welcome page.
        Home home;
        home.WriteConfig(WithLanguage(Json::Value(Json::objectValue), language));
        kvtest::Process program(Qnorvik(display, home, prefix), home.dir.file("qnorvik.out"));
        const QString title = tr.Raw("SetupWizard", "%1 setup wizard").arg(QStringLiteral("Koravel Server"));
        const unsigned long wizard = FindTitled(display, title, std::chrono::seconds(60));
        QVERIFY2(wizard != 0, qPrintable(title + "\n" + QString::fromStdString(
                                                           kvtest::ReadFile(home.dir.file("qnorvik.out")))));
        const Rect g = display.Geometry(wizard);
        const std::string text = tr.Shown("SetupWizardWelcomePage", "Watch");
        QVERIFY2(reads(g, text, "wizard").width > 0, text.c_str());
        const std::string cancel = tr.Shown("QWizard", "Cancel");
        QVERIFY2(reads(g, cancel, "wizard-cancel").width > 0, cancel.c_str());
    }

    // A configured server: the main window, then the camera's settings.
    Home home;
    home.WriteConfig(WithLanguage(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"), language));
    kvtest::Process program(Qnorvik(display, home, prefix), home.dir.file("qnorvik.out"));
    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(window != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    const Rect g = display.Geometry(window);
    const Rect top{g.x, g.y, g.width, 110};
    const std::string general = tr.Shown("RosterWindow", "&General");
    QVERIFY2(reads(top, general, "window-menu").width > 0, general.c_str());
    // The toolbar's Stop, once the server has started; the camera's menu,
    // its Settings, the dialog with its title, a tab and Qt's Cancel in the
    // language.
    const unsigned long dialog = StopAndOpenCameraSettings(display, home, g, tr, lang);
    QVERIFY2(dialog != 0, "no camera settings dialog (the steps' screenshots are kept)");
    const Rect d = display.Geometry(dialog);
    const std::string tab = tr.Shown("DeviceSettingsDialog", "Recording");
    QVERIFY2(reads(Rect{d.x, d.y, d.width, 80}, tab, "dialog-tabs").width > 0, tab.c_str());
    const std::string cancel = tr.Shown("QPlatformTheme", "Cancel");
    QVERIFY2(reads(Rect{d.x, d.y + d.height - 80, d.width, 80}, cancel, "dialog-buttons").width > 0, cancel.c_str());
    if (!tr.program()) QSKIP(qPrintable("no qnorvik_" + language + ".qm: only Qt's own texts are in the language"));
}

void TranslationsUserTest::smallScreenKeepsEveryWindowOnIt_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("ocr");
    QTest::newRow("en") << "en" << "eng";
    QTest::newRow("ru") << "ru" << "rus+eng";
}

void TranslationsUserTest::smallScreenKeepsEveryWindowOnIt() {
    QFETCH(QString, language);
    QFETCH(QString, ocr);
    const std::string lang = ocr.toStdString();
    const Catalogue tr(language);
    Display::Options options;
    options.width = 1024;
    options.height = 600;
    options.shotPrefix = "small-screen-" + language.toStdString();
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    const Rect screen{0, 0, options.width, options.height};
    const auto inside = [&](const Rect& r) {
        return r.width > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= screen.width && r.y + r.height <= screen.height;
    };
    const auto text = [](const Rect& r) {
        return QString("%1,%2 %3x%4").arg(r.x).arg(r.y).arg(r.width).arg(r.height).toStdString();
    };
    // The window was last closed on a larger screen.
    Home home;
    Json::Value config = WithLanguage(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"), language);
    Json::Value geometry(Json::arrayValue);
    for (int v : {60, 40, 900, 980}) geometry.append(v);
    config["gui"]["desktop"]["geometry"] = geometry;
    home.WriteConfig(config);
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(window != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    QVERIFY(kvtest::WaitUntil([&] { return LogHas(home, "ChangeServerState to: 2"); }, std::chrono::seconds(90)));
    const Rect g = display.Geometry(window);
    QVERIFY2(inside(g), text(g).c_str());
    const std::string started = tr.Shown("TrayAndStatusBarController", "Started | No cloud connection");
    const std::string word = started.substr(0, started.find(' '));
    QVERIFY2(Reads(display, desktop_test::StatusArea(display, g), word, "status", lang).width > 0, word.c_str());

    const unsigned long dialog = StopAndOpenCameraSettings(display, home, g, tr, lang);
    QVERIFY2(dialog != 0, "no camera settings dialog (the steps' screenshots are kept)");
    // Read once it has taken its size: it is fitted right after it shows.
    Rect d, ok, cancel;
    const std::string okText = tr.Shown("QPlatformTheme", "OK");
    const std::string cancelText = tr.Shown("QPlatformTheme", "Cancel");
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     d = display.Geometry(dialog);
                     ok = cancel = Rect();
                     if (!inside(d)) return false;
                     const kvtest::Image shot = display.Screenshot("dialog");
                     const Rect buttons{d.x, d.y + d.height - 80, d.width, 80};
                     // Its letters look alike in both scripts: read in either.
                     for (const std::string& t : {okText, std::string("OK"), std::string("\u041e\u041a")})
                         if (ok.width == 0) ok = display.FindText(shot, buttons, t, "dialog-buttons", lang);
                     cancel = display.FindText(shot, buttons, cancelText, "dialog-buttons", lang);
                     return ok.width > 0 && cancel.width > 0;
                 },
                 std::chrono::seconds(20), std::chrono::milliseconds(300)),
             (text(d) + ": " + okText + " and " + cancelText + " not both read on the screen").c_str());
    QVERIFY2(inside(ok) && inside(cancel), (text(ok) + " " + text(cancel)).c_str());
    display.Key(dialog, "Escape");
}

QTEST_MAIN(TranslationsUserTest)
#include "translations_user_test.moc"
