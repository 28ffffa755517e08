#include "desktop_kit.h"

#include "roster/RosterTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QEvent>
#include <QMenu>
#include <QTest>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <json/reader.h>
#include <json/writer.h>

#include "velmora/paths.h"

namespace desktop_test {

Home::Home() {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::string(v) : std::string("\x01"));
    }
    ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    ::mkdir(dir.file("runtime").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", dir.file("runtime").c_str(), 1);
    char cwd[4096];
    if (::getcwd(cwd, sizeof(cwd))) savedCwd_ = cwd;
    velmora::SetupWorkDirectory();
}

Home::~Home() {
    if (!savedCwd_.empty() && ::chdir(savedCwd_.c_str()) != 0) {
    }
    for (const auto& v : saved_) {
        if (v.second == "\x01")
            ::unsetenv(v.first.c_str());
        else
            ::setenv(v.first.c_str(), v.second.c_str(), 1);
    }
}

std::string Home::WorkDir() const { return dir.file("data/KoravelServer"); }

std::vector<std::string> Home::Env() const {
    return {"XDG_DATA_HOME=" + dir.file("data"), "XDG_CONFIG_HOME=" + dir.file("config"),
            "XDG_RUNTIME_DIR=" + dir.file("runtime")};
}

void Home::WriteConfig(const Json::Value& config) const {
    const std::string path = WorkFile("camcored.config");
    kvtest::WriteFile(path, config.toStyledString());
    ::chmod(path.c_str(), 0600);
}

Json::Value Home::Config() const { return ParseJson(kvtest::ReadFile(WorkFile("camcored.config"))); }

Json::Value ParseJson(const std::string& text) {
    Json::Value v;
    Json::Reader reader;
    if (!reader.parse(text, v)) return Json::Value();
    return v;
}

Json::Value UserConfig(int port, const std::string& token) {
    Json::Value c(Json::objectValue);
    c["account"]["email"] = "user@example.com";
    c["account"]["serverName"] = "Home server";
    c["localView"]["useLocalView"] = true;
    c["localView"]["address"] = "127.0.0.1";
    c["localView"]["streamerPort"] = port;
    c["localView"]["passwordHash"] = token;
    Json::Value archive(Json::objectValue);
    archive["id"] = 0;
    archive["name"] = "Local archive";
    archive["path"] = velmora::GetFileInWorkDirectory("archive");
    archive["useArchive"] = true;
    archive["maxFragmentDuration"] = 10;
    // 1 GiB: the settings dialog warns of an archive larger than the disk's
    // free space (5 GB without a limit), and the tests' disk is shared with
    // other builds and tests that fill it.
    archive["sizeLimit"] = 1024;
    c["archive"] = archive;
    Json::Value camera(Json::objectValue);
    camera["id"] = 1;
    camera["name"] = "Demo camera";
    camera["urlHigh"] = "animation://";
    camera["usePtz"] = false;
    camera["useSound"] = false;
    camera["archiveId"] = 0;
    camera["recordType"] = "continuous";
    c["cameras"][0] = camera;
    // No update checks against the real cloud from a test.
    c["network"]["koravelApiUrl"] = "http://127.0.0.1:9/";
    return c;
}

bool LogHas(const Home& home, const std::string& text) {
    return kvtest::ReadFile(home.WorkFile("camcore.log")).find(text) != std::string::npos;
}

int HttpGet(const std::string& url, std::string* body) {
    kvtest::TempDir tmp;
    std::string out;
    if (kvtest::Run({"curl", "-s", "-m", "10", "-o", tmp.file("body"), "-w", "%{http_code}", url}, &out) != 0 &&
        out.empty())
        return 0;
    if (body) *body = kvtest::ReadFile(tmp.file("body"));
    return std::atoi(out.c_str());
}

bool PlaysLive(int port, const std::string& token, int camera) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/flv/live?camera=" +
                            std::to_string(camera) + "&authToken=" + token;
    std::string out;
    std::vector<std::string> argv = kvtest::FfprobeQuickLook(40);
    argv.insert(argv.end(), {"-select_streams", "v", "-show_entries", "stream=codec_name", "-of", "csv=p=0", url});
    kvtest::Run(argv, &out);
    return out.find("h264") != std::string::npos;
}

std::vector<std::string> HangingStopEnvironment() {
    const char* tsan = std::getenv("TSAN_OPTIONS");
    return {"KORAVEL_FAULT_HANG_STOP=1", "KORAVEL_STOP_GUARD_MS=2000",
            std::string("TSAN_OPTIONS=") + (tsan ? std::string(tsan) + ":" : std::string()) + "report_thread_leaks=0"};
}

std::vector<std::string> WithoutFileCapabilities() {
    const std::string setpriv = kvtest::FindProgram("setpriv");
    const std::string caps = "-dac_override,-dac_read_search,-fowner";
    if (setpriv.empty() || kvtest::Run({setpriv, "--inh-caps=" + caps, "--bounding-set=" + caps, "true"}) != 0)
        return {};
    return {setpriv, "--inh-caps=" + caps, "--bounding-set=" + caps};
}

bool FillDiskLeaving(const std::string& folder, int64_t leave) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return false;
    const int64_t free = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
    if (free < leave) return false;
    const int fd = ::open((folder + "/filler").c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) return false;
    const bool ok = free == leave || ::posix_fallocate(fd, 0, free - leave) == 0;
    ::close(fd);
    return ok;
}

int OpenDescriptors() { return static_cast<int>(kvtest::FilesIn("/proc/self/fd").size()); }

namespace {

kvtest::RtspServerOptions StreamLogin() {
    kvtest::RtspServerOptions options;
    options.user = "admin";
    options.password = "secret";
    return options;
}

}  // namespace

OnvifCameraWithStream::OnvifCameraWithStream(const std::string& fields)
    : rtsp(StreamLogin()),
      onvif(R"({"users": {"admin": "secret"}, "streamUri": ")" + rtsp.Url("/video") + "\"" + fields + "}") {}

ModalAnswerer::ModalAnswerer(Handler handler) : handler_(std::move(handler)), timer_(new QTimer(this)) {
    connect(timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
    timer_->start(20);
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == last_ || w == pending_ || !w->isEnabled()) return;
    // Answered once it is still the active one when the loop runs again:
    // the last pass of a closing dialog's loop shows for a moment the one
    // below it (a manager between its folder chooser and the dialog that
    // follows), which must not take the answer meant for the next.
    pending_ = w;
    QTimer::singleShot(0, this, &ModalAnswerer::Answer);
}

void ModalAnswerer::Answer() {
    QWidget* w = QApplication::activeModalWidget();
    const bool same = w && w == pending_;
    pending_ = nullptr;
    if (!same || w == last_ || !w->isEnabled()) return;
    last_ = w;
    ++count;
    if (QMessageBox* box = qobject_cast<QMessageBox*>(w)) texts << box->windowTitle() + "|" + box->text();
    if (handler_) {
        handler_(w);
    } else if (QDialog* d = qobject_cast<QDialog*>(w)) {
        d->reject();
    }
}

void ModalAnswerer::ClickButton(QWidget* widget, const QString& text) {
    QMessageBox* box = qobject_cast<QMessageBox*>(widget);
    if (!box) return;
    for (QAbstractButton* b : box->buttons())
        if (text.isEmpty() || b->text() == text) {
            b->click();
            return;
        }
}

namespace {

std::vector<std::string (*)()>& ScreenKeepers() {
    static std::vector<std::string (*)()> keepers;
    return keepers;
}

// As the display fixture's.
QString ShotDir() { return QString::fromStdString(kvtest::ScreenshotDir()); }

}  // namespace

void AddScreenKeeper(std::string (*keep)()) { ScreenKeepers().push_back(keep); }

std::string KeepScreensAtFailure() {
    static int failures = 0;
    ++failures;
    std::string named;
    const QString dir = ShotDir();
    QDir().mkpath(dir);
    const char* function = QTest::currentTestFunction();
    const QString prefix = QStringLiteral("%1/%2-failure-%3-").arg(dir, QString::fromUtf8(function ? function : "test")).arg(failures);
    int i = 0;
    if (qApp) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            const QString path = prefix + QString::number(++i) + QStringLiteral(".png");
            if (!w->grab().save(path, "PNG")) continue;
            named += (named.empty() ? "" : ", ") + path.toStdString();
        }
    }
    std::string out = named.empty() ? std::string() : "the windows at this failure: " + named;
    for (auto keep : ScreenKeepers()) {
        const std::string more = keep();
        if (!more.empty()) out += (out.empty() ? "" : "; ") + more;
    }
    return out;
}

std::string AtFailure(const char* description) {
    const std::string screens = KeepScreensAtFailure();
    return *description && !screens.empty() ? std::string(description) + "; " + screens
                                            : std::string(description) + screens;
}

ShowCounter::ShowCounter(std::function<bool(QObject*)> pick) : pick_(std::move(pick)) {
    qApp->installEventFilter(this);
}

ShowCounter::~ShowCounter() { qApp->removeEventFilter(this); }

bool ShowCounter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType() && pick_(watched)) ++count;
    return false;
}

Driven ExecDriven(QDialog& dialog, const std::function<void()>& drive, std::deque<QString>* answers) {
    // Once: a dialog that waits in an event loop of its own (a request off
    // the GUI thread) is the active modal widget again after each box.
    bool driven = false;
    ModalAnswerer answerer([&](QWidget* w) {
        if (w == &dialog) {
            if (driven) return;
            driven = true;
            drive();
            if (dialog.isVisible()) dialog.QDialog::reject();
        } else if (qobject_cast<QMessageBox*>(w)) {
            const QString answer = answers->empty() ? QString() : answers->front();
            if (!answers->empty()) answers->pop_front();
            ModalAnswerer::ClickButton(w, answer);
        }
    });
    Driven d;
    d.result = dialog.exec();
    d.boxes = answerer.texts;
    return d;
}

namespace {

// The entries' texts; *pickedMenu and *picked the entry named pick.
QStringList MenuTexts(QMenu* menu, const QString& pick, QMenu** pickedMenu, QAction** picked) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << QStringLiteral("-");
            continue;
        }
        if (QMenu* sub = a->menu()) {
            const QString prefix = a->text() + ">";
            out << prefix + MenuTexts(sub, pick.startsWith(prefix) ? pick.mid(prefix.size()) : QString(), pickedMenu,
                                      picked)
                                .join('|');
            continue;
        }
        out << (a->isChecked() ? "*" : "") + a->text();
        if (!pick.isEmpty() && a->text() == pick && !*picked) {
            *picked = a;
            *pickedMenu = menu;
        }
    }
    return out;
}

}  // namespace

QStringList AnswerMenu(const std::function<void()>& open, const QString& pick) {
    QStringList texts;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        timer.stop();
        QMenu* owner = nullptr;
        QAction* picked = nullptr;
        texts = MenuTexts(menu, pick, &owner, &picked);
        if (!picked) {
            menu->close();
            return;
        }
        if (owner != menu) {
            // Open the submenu from the keyboard first.
            for (QAction* a : menu->actions())
                if (a->menu() == owner) menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Right);
        }
        QTest::mouseClick(owner, Qt::LeftButton, Qt::NoModifier, owner->actionGeometry(picked).center());
    });
    timer.start();
    open();
    return texts;
}

ApplicationSettings::IpCamera PorchCamera() {
    ApplicationSettings::IpCamera c = RosterTree::HandAddedIpCamera();
    c.name = "Porch";
    c.streamHigh.url = "rtsp://127.0.0.1:8554/main";
    c.usePtz = true;
    return c;
}

}  // namespace desktop_test
