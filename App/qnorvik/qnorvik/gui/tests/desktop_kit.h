// What the desktop tests share: a work directory of their own, the
// configuration of a user who has set the server up (the animation camera,
// recorded, and local viewing on a loopback port), the looks at a running
// server a user's player takes (HTTP, ffprobe on the live stream), the
// process's resources, and an answerer of the modal dialogs the code under
// test opens (a test calls code that runs exec()). The in-process tests
// run the real core in this process through the window and its session;
// the process tests start the built qnorvik (QNORVIK_BIN) with Env().
// A check that fails (QVERIFY, QCOMPARE, QFAIL and the QTRY_ forms) keeps
// what is on the screen then, before the test function returns and its
// windows go, and names the pictures in its message.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <json/value.h>
#include <kvtest/kvtest.h>
#include <kvtest/onvif_device.h>
#include <kvtest/rtsp_server.h>
#include <qnorvik/ApplicationSettings.h>

class QDialog;
class QTimer;
class QWidget;

namespace desktop_test {

// The screen at a failure: each visible window of this program grabbed
// as <ShotDir>/<test function>-failure-<n>-<i>.png, then what each added
// keeper kept (the display fixture's whole screen in the user tests). The
// text names the pictures; empty when none was kept.
std::string KeepScreensAtFailure();
// Adds a keeper; it returns the text naming what it kept, or empty.
void AddScreenKeeper(std::string (*keep)());
// The description of a failing check, with the pictures kept.
std::string AtFailure(const char* description);

}  // namespace desktop_test

#undef QVERIFY
#define QVERIFY(statement) QVERIFY2(statement, "")
#undef QVERIFY2
#define QVERIFY2(statement, description)                                                                   \
    do {                                                                                                   \
        if (static_cast<bool>(statement)) {                                                                \
            if (!QTest::qVerify(true, #statement, static_cast<const char*>(description), __FILE__, __LINE__)) \
                return;                                                                                    \
        } else {                                                                                           \
            const std::string kvFailure = desktop_test::AtFailure(static_cast<const char*>(description));  \
            if (!QTest::qVerify(false, #statement, kvFailure.c_str(), __FILE__, __LINE__)) return;         \
        }                                                                                                  \
    } while (false)
#undef QCOMPARE
#define QCOMPARE(actual, expected)                                                              \
    do {                                                                                        \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__)) {       \
            const std::string kvScreens = desktop_test::KeepScreensAtFailure();                 \
            if (!kvScreens.empty()) qWarning("%s", kvScreens.c_str());                          \
            return;                                                                             \
        }                                                                                       \
    } while (false)
#undef QFAIL
#define QFAIL(message)                                                                          \
    do {                                                                                        \
        const std::string kvFailure = desktop_test::AtFailure(static_cast<const char*>(message)); \
        QTest::qFail(kvFailure.c_str(), __FILE__, __LINE__);                                    \
        return;                                                                                 \
    } while (false)

namespace desktop_test {

// XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR in a temporary folder
// for the object's life, the work directory made and entered (as start-up
// does), and the previous values and folder restored at the end.
class Home {
public:
    Home();
    ~Home();
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    std::string WorkDir() const;
    std::string WorkFile(const std::string& name) const { return WorkDir() + "/" + name; }
    // "NAME=value" entries for a child's environment (for `env`).
    std::vector<std::string> Env() const;
    // Writes "camcored.config" (mode 0600).
    void WriteConfig(const Json::Value& config) const;
    Json::Value Config() const;

    kvtest::TempDir dir;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
    std::string savedCwd_;
};

Json::Value ParseJson(const std::string& text);

// The core's log in the work directory ("camcore.log") holds text.
bool LogHas(const Home& home, const std::string& text);

// A configured server: account e-mail and server name (no cloud uin), local
// viewing on 127.0.0.1:port with the token, the default archive in the
// work directory, the animation camera 1 recorded continuously.
Json::Value UserConfig(int port, const std::string& token);

// GET through curl: the HTTP status (0 when none came), the body in *body.
int HttpGet(const std::string& url, std::string* body = nullptr);

// A hand-added IP camera "Porch" at rtsp://127.0.0.1:8554/main with PTZ, for
// the tests that open its dialog.
ApplicationSettings::IpCamera PorchCamera();
// ffprobe finds an H.264 video stream at /flv/live of the camera.
bool PlaysLive(int port, const std::string& token, int camera = 1);

// The environment of a program whose stop hangs on purpose, ended by its
// stop guard after 2 s. The guard's _exit leaves the core's threads as they
// are, unjoined, which a ThreadSanitizer build would report as leaked: the
// child's leak reports are off, its other reports stay on.
std::vector<std::string> HangingStopEnvironment();

// The prefix that runs a child without the capabilities that let root read
// and write any file (setpriv), or empty when this machine cannot drop them.
std::vector<std::string> WithoutFileCapabilities();

int OpenDescriptors();

// Another program's file "filler" in the folder takes its disk's free space
// but `leave` bytes, while the server may still be writing there (so the
// free space is not checked to the byte afterwards); false when the file
// could not be made.
bool FillDiskLeaving(const std::string& folder, int64_t leave);

// An ONVIF camera (the simulator, login admin / secret) whose stream the
// RTSP simulator serves at /video with the same login; more members of the
// camera's description in `fields` (JSON, with a leading comma).
struct OnvifCameraWithStream {
    explicit OnvifCameraWithStream(const std::string& fields = std::string());
    std::string Stream() const { return rtsp.Url("/video", "admin", "secret"); }
    kvtest::RtspServer rtsp;
    kvtest::OnvifDevice onvif;
};

// While it lives, every modal widget that becomes the active one (polled
// every 20 ms) is handed to the handler once; the titles and texts of
// message boxes are kept. The default handler closes the widget (reject).
// A disabled widget takes no answer, as it takes no input from a user: it
// is answered once enabled, if it is still the active one. (A device dialog
// accepted stays up, disabled, until its preview has stopped; once the busy
// windows its answer opened have been answered, it would otherwise be
// answered a second time.)
class ModalAnswerer : public QObject {
    Q_OBJECT

public:
    typedef std::function<void(QWidget*)> Handler;
    explicit ModalAnswerer(Handler handler = Handler());
    ~ModalAnswerer() override;

    QStringList texts;  // "<title>|<text>" of each message box seen
    int count = 0;

    // Clicks the message box button with this text (any button when empty).
    static void ClickButton(QWidget* box, const QString& text);

private slots:
    void Poll();
    void Answer();

private:
    Handler handler_;
    QTimer* timer_;
    QPointer<QWidget> last_;
    QPointer<QWidget> pending_;
};

// While it lives, counts the widgets shown that pick chooses: every show,
// also of a window that is up for a moment only (a busy dialog whose work
// ends at once), which a poll of the active modal widget may never see.
class ShowCounter : public QObject {
public:
    explicit ShowCounter(std::function<bool(QObject*)> pick);
    ~ShowCounter() override;
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool(QObject*)> pick_;
};

// A dialog's exec(), with `drive` run once the dialog is up; when drive
// returns with the dialog still open, it is closed (QDialog::reject, so
// without a question of its own). Message boxes are answered with the
// button texts queued in `answers`, in order (any button once the queue is
// empty), and kept as "<title>|<text>"; other modal widgets are left to the
// answerers that drive sets up.
struct Driven {
    int result = -1;
    QStringList boxes;
};
Driven ExecDriven(QDialog& dialog, const std::function<void()>& drive, std::deque<QString>* answers);

// Runs open (which pops up a menu with exec) and answers the menu: the
// texts of its entries in order ("-" for a separator, submenus as
// "title>entry|entry"), then picks the entry of that text (a submenu's
// entry as "title>entry"), or closes the menu when pick is empty or found
// nowhere. Checked entries are marked with a leading "*".
QStringList AnswerMenu(const std::function<void()>& open, const QString& pick = QString());

}  // namespace desktop_test
