// The main settings dialog and its archive dialogs on real folders: the
// archive path check against the file system's own figures and a real
// "archive.db", the archive settings dialog's refusals, the archive manager
// (ids, default, removal and the cameras it moves; an added archive that
// the camera dialog's recording modes fill, or not, under koravel-server),
// the safe deletion of a removed archive's folder (only after the settings
// are accepted, never beyond the folder), the dialog's controls, the
// hardware acceleration group's states, the local events page and the cloud
// link dialog against the REST stand-in.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "analytics/AnalyticsCore.h"
#include "analytics/AnalyticsGeneral.h"
#include "analytics/AnalyticsGlobal.h"
#include "desktop_kit.h"
#include "device_settings/DeviceSettingsDialog.h"
#include "device_settings/RecordingPage.h"
#include "kvtest/cloud_rest.h"
#include "kvtest/kdsp_peer.h"
#include "kvtest/log_capture.h"
#include "kvtest/small_disk.h"
#include "local_arc/database_manager.h"
#include "main_settings/ArchiveFolderRemoval.h"
#include "main_settings/ArchiveSettings.h"
#include "main_settings/ArchiveValidator.h"
#include "main_settings/HwaccelWidget.h"
#include "main_settings/LocalArchiveManager.h"
#include "main_settings/MainSettingsDialog.h"
#include "main_settings/PersonalizationDialog.h"
#include "qnorvik/desktop_startup.h"
#include "qnorvik/settings_io.h"
#include "roster/RosterTreeIpcamCategory.h"
#include "sqlite3xx/sqlite3xx.h"
#include "startup/CommandLineSettings.h"
#include "utils/base64.h"
#include "window/RosterWindow.h"

using desktop_test::Home;
using desktop_test::ModalAnswerer;

namespace {

typedef std::function<void(QWidget*)> Step;

// Answers the modal widgets that open, in order, one step each; a step
// runs after the widget's exec() has started, so it may open more.
class Script {
public:
    // The dialogs under test, which a test runs itself, are not answered.
    explicit Script(std::deque<Step> steps, std::vector<QWidget*> own = {})
        : steps_(std::move(steps)), answerer_([this, own](QWidget* w) {
              if (std::find(own.begin(), own.end(), w) != own.end()) return;
              seen << w->metaObject()->className();
              if (QMessageBox* box = qobject_cast<QMessageBox*>(w)) seen.last() += ":" + box->text();
              if (steps_.empty()) {
                  if (QDialog* d = qobject_cast<QDialog*>(w)) d->reject();
                  return;
              }
              Step step = steps_.front();
              steps_.pop_front();
              QTimer::singleShot(0, w, [w, step] { step(w); });
          }) {}
    bool Done() const { return steps_.empty(); }
    QStringList seen;

private:
    std::deque<Step> steps_;
    ModalAnswerer answerer_;
};

Step Press(QMessageBox::StandardButton which) {
    return [which](QWidget* w) {
        QMessageBox* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->button(which)) qFatal("expected a message box, got %s", w->metaObject()->className());
        box->button(which)->click();
    };
}
Step Reject() {
    return [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); };
}
Step ChooseFolder(const QString& folder) {
    return [folder](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        fd->setDirectory(folder);
        QMetaObject::invokeMethod(fd, "accept");
    };
}
template <class T>
T* Child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c) {
        // The widget that came instead, so that an unexpected pop-up names itself.
        QMessageBox* box = qobject_cast<QMessageBox*>(w);
        qFatal("no child %s in %s%s%s", name, w->metaObject()->className(), box ? ": " : "",
               box ? qPrintable(box->text()) : "");
    }
    return c;
}

// The main settings dialog's "Advanced settings...", which opens the archive manager.
Step OpenArchiveManager() {
    return [](QWidget* settings) {
        QTimer::singleShot(0, settings, [settings] { Child<QPushButton>(settings, "archiveAdvancedButton")->click(); });
    };
}
// The archive manager's "Add...", which opens the folder chooser.
Step AddArchiveInManager() {
    return [](QWidget* manager) {
        QTimer::singleShot(0, manager, [manager] { Child<QPushButton>(manager, "pbAdd")->click(); });
    };
}
// The new archive's dialog, accepted with 1 GB: a new archive asks for 10 GB,
// which the shared disk may not have free while other tests write to it,
// and 1 GB keeps the size check's box away. *name gets the archive's name.
Step AcceptNewArchive(bool makeDefault, QString* name = nullptr) {
    return [makeDefault, name](QWidget* w) {
        Child<QSpinBox>(w, "sbSpace")->setValue(1);
        if (name) *name = Child<QLineEdit>(w, "leName")->text();
        if (makeDefault) Child<QPushButton>(w, "pbMakeDefault")->click();
        qobject_cast<QDialog*>(w)->accept();
    };
}
// The dialog accepted as it is.
Step Accept() {
    return [](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); };
}
// A dialog's OK in its button box.
Step PressOk() {
    return [](QWidget* w) { Child<QDialogButtonBox>(w, "buttonBox")->button(QDialogButtonBox::Ok)->click(); };
}

struct DiskFigures {
    int totalGb = 0;
    int availableGb = 0;
};

// The file system's own figures (python's os.statvfs), in whole GB.
DiskFigures Statvfs(const std::string& path) {
    std::string out;
    kvtest::Run({kvtest::DebianPython(), "-c",
                 "import os,sys; s=os.statvfs(sys.argv[1]); print(s.f_frsize*s.f_blocks>>30, s.f_frsize*s.f_bavail>>30)",
                 path},
                &out);
    DiskFigures f;
    std::sscanf(out.c_str(), "%d %d", &f.totalGb, &f.availableGb);
    return f;
}

// The size rule at its edge: a limit fits only below the space available.
// Other programs write to the same disk meanwhile, so each answer is judged
// against the figure the same call reports, which must stay near `expected`.
// The server keeps 256 MiB free on any disk that can hold that much.
const qint64 kKeptFree = qint64(256) << 20;

void CheckSizeEdge(const QString& path, int limit) {
    qint64 total = 0, available = 0;
    const int code = ArchiveValidator::validatePathBytes(path, limit, &total, &available);
    const bool fits = qint64(limit) * (qint64(1) << 30) + kKeptFree <= available;
    QCOMPARE(code, fits ? int(ArchiveValidator::kUsable) : int(ArchiveValidator::kSizeTooLarge));
}

// validatePath in a child of this program without the capabilities that
// let root read and write any file; -1 when this machine cannot drop them.
int ValidateWithoutCapabilities(const std::string& path) {
    std::vector<std::string> argv = desktop_test::WithoutFileCapabilities();
    if (argv.empty()) return -1;
    argv.insert(argv.end(), {QCoreApplication::applicationFilePath().toStdString(), "--validate", path});
    std::string out;
    kvtest::Run(argv, &out);
    return std::atoi(out.c_str());
}

// An archive folder as the archive engine leaves it: "archive.db" whose
// rows sum to `gib` GiB, and the fragment folders 0 and 1 with their files.
void WriteArchive(const std::string& dir, int gib) {
    local_arc::DatabaseManager db(dir + "/archive.db");
    for (int i = 0; i < gib; ++i) {
        local_arc::DatabaseManager::Record r;
        r.id = i + 1;
        r.streamId = 65536;
        r.streamType = 2;
        r.beginTime = 1000 * (i + 1);
        r.endTime = 1000 * (i + 2);
        r.fragmentSize = int64_t(1) << 30;
        r.frameCount = 10;
        db.BeginRecord(r);
        db.CommitRecord(r);
    }
    for (const char* f : {"0", "1"}) ::mkdir((dir + "/" + f).c_str(), 0755);
    for (const char* f : {"0/1", "0/1_idx", "0/1_fdata", "1/1000", "1/1001~"}) kvtest::WriteFile(dir + "/" + f, "x");
    kvtest::WriteFile(dir + "/archive.lock", "");
}

ApplicationSettings::Archive LocalArchive(int id, const QString& name, const QString& path, bool isDefault) {
    ApplicationSettings::Archive a;
    a.id = utils::EntityId::FromInt(id);
    a.name = name;
    a.path = path;
    a.isLocal = true;
    a.isDefault = isDefault;
    a.sizeLimit = 1;
    return a;
}

ApplicationSettings TwoArchives(const QString& first, const QString& second) {
    ApplicationSettings s;
    s.archives.clear();
    s.archives[0] = LocalArchive(0, "Main", first, true);
    s.archives[3] = LocalArchive(3, "Second <i>", second, false);
    s.general.archiveIds = utils::EntityId::Generator();
    s.general.archiveIds.AddId(0);
    s.general.archiveIds.AddId(3);
    ApplicationSettings::IpCamera cam;
    cam.id = 1;
    cam.name = "Yard";
    cam.archiveId = cam.localArchiveId = 3;
    s.ipCameras.push_back(cam);
    ApplicationSettings::WebCamera web;
    web.id = 2;
    web.archiveId = 3;
    s.webCameras.push_back(web);
    ApplicationSettings::IpCamera elsewhere;
    elsewhere.id = 4;
    elsewhere.archiveId = elsewhere.localArchiveId = 0;
    s.ipCameras.push_back(elsewhere);
    return s;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

int Count(const kvtest::LogCapture& log, const std::string& text) {
    int n = 0;
    for (const std::string& line : log.Lines()) n += line.find(text) != std::string::npos;
    return n;
}

bool Exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// The records koravel-server lists for the camera, over all time.
std::string ArchiveList(int port, int camera) {
    return "http://127.0.0.1:" + std::to_string(port) + "/archive/list?camera=" + std::to_string(camera) +
           "&startTime=0&endTime=4102444800&authToken=t0ken";
}

// Waits (up to a minute) until the server lists a complete record (one
// with a duration) of the camera; *body is the last list.
bool WaitForCompleteRecord(int port, int camera, std::string* body) {
    return kvtest::WaitUntil(
        [&] {
            if (desktop_test::HttpGet(ArchiveList(port, camera), body) != 200) return false;
            for (const Json::Value& r : desktop_test::ParseJson(*body))
                if (r["duration"].asInt64() > 0) return true;
            return false;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(500));
}

// The rows of the archive's "archive.db", read-only.
int ArchiveRows(const std::string& folder) {
    sqlite3xx::Database db(folder + "/archive.db", sqlite3xx::Database::ReadOnly{1000});
    sqlite3xx::Statement rows("SELECT COUNT(*) FROM archive", &db);
    int count = 0;
    if (rows.Step()) rows.Column(0, &count);
    return count;
}

}  // namespace

class MainSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void ValidatePathCodesAgainstTheFileSystem();
    void ValidatePathCountsTheArchiveRecordings();
    void SmallDisksInTheUnitThatFitsWithWhatToChange();
    void SizesThatFitWithTheKeptFreeSpaceAreAccepted();
    void ArchiveSettingsRefusesAndLocksTheDefault();
    void ManagerIdsDefaultAndRemoval();
    void RemovedFolderGoesOnlyAfterAcceptAndStaysInside();
    void FolderRemovalRefusesProtectedFolders();
    void WindowDeletesTheFolderAfterSavingOnly();
    void MovedCameraRecordsIntoTheAddedArchive();
    void RecordingModesChosenInTheDialogReachTheServer();
    void DialogControlsTable();
    void LocalEventsThroughTheDialogAndTheFile();
    void LocalEventsFolderAndLimitReachTheServer();
    void AvailableAnalyticsFromCapabilities();
    void AnalyticsCoreAndGlobalPages();
    void HwaccelStates();
    void LinkDialogAgainstTheCloud();
};

void MainSettingsTest::ValidatePathCodesAgainstTheFileSystem() {
    kvtest::TempDir dir;
    const QString root = Q(dir.path());
    const DiskFigures before = Statvfs(dir.path());
    int total = -1, available = -1;
    QCOMPARE(ArchiveValidator::validatePath(root, 1, &total, &available), 0);
    const DiskFigures after = Statvfs(dir.path());
    QCOMPARE(total, before.totalGb);
    QVERIFY2(available <= before.availableGb && available >= after.availableGb, "available GB as statvfs says");
    QVERIFY(available > 1);

    kvtest::WriteFile(dir.file("file"), "x");
    for (int limit : {available - 1, available, available + 1}) CheckSizeEdge(root, limit);
    const struct {
        QString path;
        int limit;
        int code;
    } cases[] = {
        {root + "/missing/child", 1, 1},
        {root + "/missing", 1, 2},
        {Q(dir.file("file")), 1, 2},
        {QString(), 1, 2},
    };
    for (const auto& c : cases) {
        total = available = 0;
        QCOMPARE(ArchiveValidator::validatePath(c.path, c.limit, &total, &available), c.code);
        if (c.code == 1 || c.code == 2) QCOMPARE(total + available, 0);
    }

    // Read and write rights as a process without the file capabilities of
    // root sees them.
    ::mkdir(dir.file("closed").c_str(), 0);
    ::mkdir(dir.file("readonly").c_str(), 0555);
    const int closed = ValidateWithoutCapabilities(dir.file("closed"));
    if (closed == -1) QSKIP("this machine cannot drop the file capabilities");
    QCOMPARE(closed, 3);
    QCOMPARE(ValidateWithoutCapabilities(dir.file("readonly")), 4);
    QCOMPARE(ValidateWithoutCapabilities(dir.path()), 0);

    // The validator's label follows the codes.
    QWidget owner;
    QLineEdit folder(&owner);
    QToolButton browse(&owner);
    QSpinBox size(&owner);
    size.setRange(1, 100000);
    QLabel info(&owner);
    ArchiveValidator validator(&folder, &browse, &size, &info, &owner);
    // An unusable folder is red with why, never "0 of 0 GB available".
    const std::vector<std::pair<QString, QString>> unusable = {
        {root + "/missing/child", "The folder " + root + "/missing does not exist"},
        {root + "/missing", "The folder " + root + "/missing does not exist"},
        {Q(dir.file("file")), Q(dir.file("file")) + " is not a folder"},
        {QString(), "Incorrect archive path"},
    };
    for (const auto& u : unusable) {
        folder.setText(u.first);
        QVERIFY2(info.text().contains("color:#FF0000") && info.text().contains(u.second), qPrintable(info.text()));
    }
    folder.setText(Q(dir.file("file")));
    {
        Script script({Press(QMessageBox::No)});
        QVERIFY(!validator.Check());
        // What is wrong and what to change.
        const QString seen = script.seen.value(0);
        QVERIFY2(seen.contains("is not a folder") && seen.contains("Choose a folder that exists") &&
                     seen.contains("Apply these settings anyway?"),
                 qPrintable(seen));
    }
    folder.setText(root);
    QVERIFY(validator.Update());
    QVERIFY(!info.text().contains("color"));
    {
        Script script({ChooseFolder(Q(dir.file("readonly")))});
        QCOMPARE(validator.OnChangeArchivePath(), int(QDialog::Accepted));
        QCOMPARE(folder.text(), Q(dir.file("readonly")));
    }
}

void MainSettingsTest::SmallDisksInTheUnitThatFitsWithWhatToChange() {
    const qint64 MiB = qint64(1) << 20, GiB = qint64(1) << 30;
    const std::pair<qint64, QString> sizes[] = {
        {0, "0 MB"},           {300 * MiB, "300 MB"},  {GiB - 1, "1023 MB"}, {GiB, "1 GB"},
        {GiB * 3 / 2, "1.5 GB"}, {GiB * 99 / 10 + MiB, "9.9 GB"}, {GiB * 105 / 10, "10 GB"}, {2000 * GiB, "2000 GB"},
    };
    for (const auto& s : sizes) QCOMPARE(ArchiveValidator::SizeInWords(s.first), s.second);

    // Disks of their own, as small as a card or a stick: tmpfs mounts.
    kvtest::TempDir dir;
    kvtest::SmallDisk small(dir.file("small"), "300m");
    kvtest::SmallDisk three(dir.file("three"), "3g");
    if (!small.mounted() || !three.mounted()) QSKIP(("no tmpfs can be mounted here: " + small.why()).c_str());
    QWidget owner;
    QLineEdit folder(&owner);
    QToolButton browse(&owner);
    QSpinBox size(&owner);
    size.setRange(1, 100000);
    size.setValue(5);
    QLabel info(&owner);
    ArchiveValidator validator(&folder, &browse, &size, &info, &owner);
    const struct {
        std::string disk;
        int sizeGb;
        QString label;
        QString change;  // empty: usable, no question
    } cases[] = {
        {"small", 5, "300 MB of 300 MB available", "Choose a folder on a disk with more free space"},
        {"three", 5, "3 GB of 3 GB available", "Set \"Storage space\" to 2 GB or less"},
        {"three", 2, "3 GB of 3 GB available", QString()},
    };
    for (const auto& c : cases) {
        const QString path = Q(dir.file(c.disk));
        size.setValue(c.sizeGb);
        folder.setText(path);
        QVERIFY2(info.text().contains(c.label), qPrintable(info.text()));
        QCOMPARE(info.text().contains("color:#FF0000"), !c.change.isEmpty());
        if (c.change.isEmpty()) continue;
        const QString question = ArchiveValidator::RiskyValuesQuestion(path, c.sizeGb);
        for (const QString& part : {QString("storage space, %1 GB,").arg(c.sizeGb), path, c.change,
                                    QString("Apply these settings anyway?")})
            QVERIFY2(question.contains(part), qPrintable(part + " in " + question));
    }
    // A folder that is not one is named with what to do.
    const QString missing = ArchiveValidator::RiskyValuesQuestion(Q(dir.file("small/none/deeper")), 1);
    QVERIFY2(missing.contains("does not exist") && missing.contains("Choose a folder that exists"),
             qPrintable(missing));
}

// Disks of 0.6, 1.8, 1.9, 2 and 500 GiB against every whole size up to
// their free space: a size is accepted exactly when it fits with the space
// the server keeps free, and the question offers the largest that does.
void MainSettingsTest::SizesThatFitWithTheKeptFreeSpaceAreAccepted() {
    const qint64 GiB = qint64(1) << 30;
    kvtest::TempDir dir;
    const struct {
        std::string size;  // tmpfs size, KiB
        int largest;       // the largest size that fits, GB; -1: none
    } disks[] = {{"629146k", 0}, {"1887437k", 1}, {"1992294k", 1}, {"2097152k", 1}, {"524288000k", 499}};
    for (const auto& d : disks) {
        const std::string folder = dir.file(d.size);
        kvtest::SmallDisk disk(folder, d.size);
        if (!disk.mounted()) QSKIP(("no tmpfs can be mounted here: " + disk.why()).c_str());
        const QString path = Q(folder);
        const qint64 free = disk.FreeBytes();
        QStringList wrong;
        for (int gb = 0; qint64(gb) * GiB <= free; ++gb) {
            qint64 total = 0, available = 0;
            const int code = ArchiveValidator::validatePathBytes(path, gb, &total, &available);
            const bool fits = qint64(gb) * GiB + kKeptFree <= free;
            if (available != free || code != (fits ? int(ArchiveValidator::kUsable) : int(ArchiveValidator::kSizeTooLarge)))
                wrong << QString("%1 GB: code %2, %3 bytes available").arg(gb).arg(code).arg(available);
            if (fits) QVERIFY2(gb <= d.largest, qPrintable(QString::fromStdString(d.size)));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(QString::fromStdString(d.size) + ": " + wrong.join("; ")));
        QCOMPARE(ArchiveValidator::validatePathBytes(path, d.largest, nullptr, nullptr), d.largest < 0
                                                                                                ? int(ArchiveValidator::kSizeTooLarge)
                                                                                                : int(ArchiveValidator::kUsable));
        const QString question = ArchiveValidator::RiskyValuesQuestion(path, d.largest + 1);
        const QString change = d.largest >= 1 ? QString("Set \"Storage space\" to %1 GB or less").arg(d.largest)
                                              : QString("Choose a folder on a disk with more free space");
        QVERIFY2(question.contains(change) && question.contains("the server keeps 256 MB free"), qPrintable(question));
        QVERIFY(ArchiveValidator::Problem(path, d.largest).isEmpty());

        // The manager's red row says the same on hover, a fitting one nothing.
        ApplicationSettings s = TwoArchives(path, path);
        s.archives[0].sizeLimit = static_cast<unsigned>(d.largest + 1);
        s.archives[3].sizeLimit = static_cast<unsigned>(std::max(d.largest, 1));
        LocalArchiveManager manager(s, nullptr);
        QAbstractItemModel* model = Child<QTableView>(&manager, "tableView")->model();
        for (int column : {2, 3}) {
            const QString tip = model->index(0, column).data(Qt::ToolTipRole).toString();
            QVERIFY2(tip.contains(change), qPrintable(tip));
        }
        if (d.largest >= 1) QCOMPARE(model->index(1, 2).data(Qt::ToolTipRole).toString(), QString());
    }
}

void MainSettingsTest::ValidatePathCountsTheArchiveRecordings() {
    kvtest::TempDir dir;
    WriteArchive(dir.path(), 20);
    const QString root = Q(dir.path());
    int total = 0, plain = 0, counted = 0;
    kvtest::TempDir empty;
    ArchiveValidator::validatePath(Q(empty.path()), 1, &total, &plain);
    QCOMPARE(ArchiveValidator::validatePath(root, 1, &total, &counted), 0);
    QVERIFY2(counted - plain >= 19 && counted - plain <= 21, "the 20 GiB of recordings count as available");
    for (int limit : {counted - 1, counted, counted + 1}) CheckSizeEdge(root, limit);

    // Bad databases count as empty, with one log line naming the file.
    kvtest::TempDir foreign, locked;
    kvtest::WriteFile(foreign.file("archive.db"), std::string(4096, 'x'));
    WriteArchive(locked.path(), 3);
    sqlite3xx::Database holder(locked.file("archive.db"));
    holder.Exec("BEGIN EXCLUSIVE");
    for (const kvtest::TempDir* d : {&foreign, &locked}) {
        kvtest::LogCapture log;
        int base = 0, seen = 0;
        ArchiveValidator::validatePath(Q(empty.path()), 1, &total, &base);
        QElapsedTimer t;
        t.start();
        QCOMPARE(ArchiveValidator::validatePath(Q(d->path()), 1, &total, &seen), 0);
        QVERIFY2(t.elapsed() < 2000, "a locked database does not stall the check");
        QVERIFY(seen - base <= 1);
        QCOMPARE(Count(log, "Failed to get archive size"), 1);
        QCOMPARE(Count(log, d->file("archive.db")), 1);
    }
    holder.Exec("ROLLBACK");
    // The sum is read once per folder text: the database is not opened again.
    {
        kvtest::LogCapture log;
        QCOMPARE(ArchiveValidator::validatePath(Q(locked.path()), 1), 0);
        QCOMPARE(Count(log, "Failed to get archive size"), 0);
    }
}

void MainSettingsTest::ArchiveSettingsRefusesAndLocksTheDefault() {
    kvtest::TempDir dir;
    const QString root = Q(dir.path());
    ::mkdir(dir.file("a").c_str(), 0755);
    ::mkdir(dir.file("b").c_str(), 0755);
    ArchiveSettings::ArchiveMap archives;
    archives[0] = LocalArchive(0, "Main", root + "/a", true);
    archives[2] = LocalArchive(2, "Web", "http://nas/a", false);
    archives[2].isLocal = false;

    ApplicationSettings::Archive edited = LocalArchive(5, "New", root + "/b", false);
    // Cancelling the folder chooser opens no dialog.
    {
        Script script({Reject()});
        const auto r = ArchiveSettings::ExecArchiveSettings(archives, edited, true, nullptr);
        QCOMPARE(r.first, 0);
        QCOMPARE(r.second.path, edited.path);
        QCOMPARE(script.seen.size(), 1);
    }

    const QString previous = QDir::currentPath();
    QDir::setCurrent(root);
    const struct {
        QString name;
        QString path;
        int limit;
        QString refusal;  // the warning's start; empty: accepted
    } cases[] = {
        {"", root + "/b", 1, "No archive name"},
        {"X", "", 1, "Invalid local archive path"},
        {"X", root + "/none/child", 1, "Invalid local archive path"},
        {"X", "a", 1, "The folder \"a\" is already being used for the archive <b>Main</b>"},
        {"X", root + "/b", 1, ""},
    };
    for (const auto& c : cases) {
        ArchiveSettings dialog(archives, edited, nullptr);
        Child<QLineEdit>(&dialog, "leName")->setText(c.name);
        Child<QLineEdit>(&dialog, "leLocation")->setText(c.path);
        Child<QSpinBox>(&dialog, "sbSpace")->setValue(c.limit);
        Script script({Press(QMessageBox::Ok)}, {&dialog});
        // OK; a refusal's message is answered inside it, and the dialog,
        // still open then, is cancelled.
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.done(QDialog::Accepted);
            if (dialog.isVisible()) dialog.done(QDialog::Rejected);
        });
        const int code = dialog.exec();
        QCOMPARE(code, c.refusal.isEmpty() ? 1 : 0);
        if (!c.refusal.isEmpty()) QVERIFY2(script.seen.value(0).contains(c.refusal), qPrintable(script.seen.join(';')));
    }
    QDir::setCurrent(previous);

    // A limit beyond the disk asks; No keeps the dialog open, Yes accepts.
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        ArchiveSettings dialog(archives, edited, nullptr);
        Child<QSpinBox>(&dialog, "sbSpace")->setValue(100000);
        Script script({Press(answer)}, {&dialog});
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.done(QDialog::Accepted);
            if (dialog.isVisible()) dialog.done(QDialog::Rejected);
        });
        QCOMPARE(dialog.exec(), answer == QMessageBox::Yes ? 1 : 0);
        QVERIFY2(script.seen.value(0).contains("storage space, 100000 GB, does not fit") &&
                     script.seen.value(0).contains("Apply these settings anyway?"),
                 qPrintable(script.seen.value(0)));
    }

    // The default archive: "[default]", no default button, the box locked
    // on against the click and the key that uncheck another archive's box.
    for (bool isDefault : {false, true}) {
        ArchiveSettings dialog(archives, isDefault ? archives[0] : edited, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle().endsWith("[default]"), isDefault);
        QCOMPARE(Child<QPushButton>(&dialog, "pbMakeDefault")->isHidden(), isDefault);
        QGroupBox* box = Child<QGroupBox>(&dialog, "archiveBox");
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.subControls = QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel;
        option.features = QStyleOptionFrame::None;
        option.text = box->title();
        const QRect indicator =
            box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, box);
        box->setChecked(true);
        QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
        QCOMPARE(box->isChecked(), isDefault);
        box->setChecked(true);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
        QCOMPARE(box->isChecked(), isDefault);
        QCOMPARE(dialog.GetArchiveSettings().isDefault, isDefault);
    }
}

void MainSettingsTest::ManagerIdsDefaultAndRemoval() {
    kvtest::TempDir dir;
    for (const char* f : {"a", "b", "c"}) ::mkdir(dir.file(f).c_str(), 0755);
    ApplicationSettings s = TwoArchives(Q(dir.file("a")), Q(dir.file("b")));
    s.general.archiveIds.AddId(7);

    LocalArchiveManager manager(s, nullptr);
    QTableView* table = Child<QTableView>(&manager, "tableView");
    QPushButton* del = Child<QPushButton>(&manager, "pbDelete");
    QAbstractItemModel* model = table->model();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(0, 0).flags() & Qt::ItemIsEnabled, Qt::ItemFlags());
    QCOMPARE(model->index(0, 1).data(Qt::FontRole).value<QFont>().weight(), 75);
    table->setCurrentIndex(model->index(0, 1));
    QVERIFY(!del->isEnabled());
    table->setCurrentIndex(model->index(1, 1));
    QVERIFY(del->isEnabled());

    // Add: a cancelled add changes nothing; an accepted one takes id 8.
    {
        Script script({Reject()});
        QMetaObject::invokeMethod(&manager, "AddArchive");
        QCOMPARE(model->rowCount(), 2);
    }
    {
        Script script({ChooseFolder(Q(dir.file("c"))), AcceptNewArchive(true)});
        QMetaObject::invokeMethod(&manager, "AddArchive");
        QVERIFY(script.Done());
    }
    ApplicationSettings out = manager.GetSettings();
    QCOMPARE(model->rowCount(), 3);
    QVERIFY(out.archives.count(8));
    QCOMPARE(out.archives[8].name, QString("Local archive 3"));
    QCOMPARE(out.archives[8].path, Q(dir.file("c")));
    QVERIFY(out.archives[8].isDefault);
    QVERIFY(!out.archives[0].isDefault);
    QCOMPARE(model->index(2, 1).data(Qt::FontRole).value<QFont>().weight(), 75);
    QCOMPARE(model->index(0, 1).data(Qt::FontRole).value<QFont>().weight(), 50);
    QVERIFY(model->index(0, 0).flags() & Qt::ItemIsEnabled);

    // Removing "Second" (used by two cameras) moves them to the default
    // archive, escapes the name, and notes the folder without touching it.
    table->setCurrentIndex(model->index(1, 1));
    {
        QString warning, choice;
        Script script({[&](QWidget* w) {
            warning = Child<QLabel>(w, "warnLabel")->text();
            choice = Child<QComboBox>(w, "comboBox")->currentText();
            Child<QCheckBox>(w, "removeCheckBox")->setChecked(true);
            qobject_cast<QDialog*>(w)->accept();
        }});
        QMetaObject::invokeMethod(&manager, "RemoveArchive");
        QCOMPARE(warning, QString("Are you sure you want to delete the archive <b>Second &lt;i&gt;</b>?"));
        QCOMPARE(choice, QString("Local archive 3"));
    }
    out = manager.GetSettings();
    QCOMPARE(out.archives.count(3), size_t(0));
    QCOMPARE(out.ipCameras[0].archiveId.AsInt(), 8);
    QCOMPARE(out.ipCameras[0].localArchiveId.AsInt(), 8);
    QCOMPARE(out.webCameras[0].archiveId.AsInt(), 8);
    QCOMPARE(out.ipCameras[1].archiveId.AsInt(), 0);
    QCOMPARE(manager.RemovedArchiveFolders(), QStringList{Q(dir.file("b"))});
    QVERIFY(Exists(dir.file("b")));
    QCOMPARE(out.general.archiveIds.GenerateId().AsInt(), 9);

    // An archive whose cameras have nowhere to go is kept.
    ApplicationSettings lone = TwoArchives(Q(dir.file("a")), Q(dir.file("b")));
    lone.archives.erase(0);
    LocalArchiveManager single(lone, nullptr);
    QTableView* t = Child<QTableView>(&single, "tableView");
    t->setCurrentIndex(t->model()->index(0, 1));
    {
        Script script({Press(QMessageBox::Ok)});
        QMetaObject::invokeMethod(&single, "RemoveArchive");
        QVERIFY(script.seen.value(0).contains("no other archive"));
    }
    QCOMPARE(single.GetSettings().archives.size(), size_t(1));
    QCOMPARE(single.GetSettings().ipCameras[0].archiveId.AsInt(), 3);

    // A folder whose parent is missing keeps its size text but is red.
    ApplicationSettings bad = TwoArchives(Q(dir.file("a")), Q(dir.file("none/child")));
    LocalArchiveManager shown(bad, nullptr);
    QAbstractItemModel* m = Child<QTableView>(&shown, "tableView")->model();
    QCOMPARE(m->index(1, 3).data().toString(), QString("1 GB"));
    QCOMPARE(m->index(1, 3).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    QVERIFY(!m->index(1, 2).data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(m->index(0, 2).data(Qt::DecorationRole).value<QIcon>().isNull());
}

void MainSettingsTest::RemovedFolderGoesOnlyAfterAcceptAndStaysInside() {
    Home home;
    kvtest::TempDir dir, outside;
    const std::string second = dir.file("second");
    ::mkdir(dir.file("main").c_str(), 0755);
    ::mkdir(second.c_str(), 0755);
    WriteArchive(second, 1);
    kvtest::WriteFile(outside.file("keep"), "sentinel");
    QCOMPARE(::symlink(outside.path().c_str(), (second + "/2").c_str()), 0);     // a link named like a fragment folder
    QCOMPARE(::symlink(outside.path().c_str(), (second + "/away").c_str()), 0);  // and one of any name
    QCOMPARE(::symlink(outside.file("keep").c_str(), (second + "/0/3").c_str()), 0);
    const ApplicationSettings start = TwoArchives(Q(dir.file("main")), Q(second));

    const auto removeSecond = [](QWidget* manager) {
        auto* table = Child<QTableView>(manager, "tableView");
        table->setCurrentIndex(table->model()->index(1, 1));
        QTimer::singleShot(0, manager, [manager] { Child<QPushButton>(manager, "pbDelete")->click(); });
    };
    const Step tick = [](QWidget* w) {
        Child<QCheckBox>(w, "removeCheckBox")->setChecked(true);
        qobject_cast<QDialog*>(w)->accept();
    };
    const Step acceptManager = [](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); };

    // Removed in the manager, then the settings dialog cancelled: nothing
    // is dropped and nothing deleted.
    {
        MainSettingsDialog dialog(nullptr);
        dialog.SetSettings(start);
        Script script({removeSecond, tick, acceptManager}, {&dialog});
        QTimer::singleShot(0, &dialog, [&dialog] {
            Child<QPushButton>(&dialog, "archiveAdvancedButton")->click();
            dialog.reject();
        });
        QCOMPARE(dialog.exec(), 0);
        QVERIFY(script.Done());
        QVERIFY(Exists(second + "/archive.db"));
    }
    // Unticked "Remove the folder": dropped from the settings, folder kept.
    {
        MainSettingsDialog dialog(nullptr);
        dialog.SetSettings(start);
        Script script({removeSecond, [](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); }, acceptManager});
        QMetaObject::invokeMethod(&dialog, "OpenArchiveManager");
        ApplicationSettings out;
        dialog.GetSettings(&out);
        QCOMPARE(out.archives.count(3), size_t(0));
        QVERIFY(dialog.DroppedArchiveFolders().isEmpty());
    }
    // Ticked and accepted: the owner saves, then deletes the archive's own
    // files; the links go, what they point to and foreign files stay.
    MainSettingsDialog dialog(nullptr);
    dialog.SetSettings(start);
    Script script({removeSecond, tick, acceptManager});
    QMetaObject::invokeMethod(&dialog, "OpenArchiveManager");
    QVERIFY(script.Done());
    QVERIFY(Exists(second + "/archive.db"));
    ApplicationSettings out;
    dialog.GetSettings(&out);
    QCOMPARE(out.ipCameras[0].archiveId.AsInt(), 0);
    Json::Value config;
    orv_settings::SaveSettings(out, &config);
    QVERIFY(!config.isMember("archives") || config["archives"].size() == 0);
    QCOMPARE(dialog.DroppedArchiveFolders(), QStringList{Q(second)});

    kvtest::WriteFile(second + "/notes.txt", "mine");
    QStringList failed = RemoveArchiveFoldersAsync(dialog.DroppedArchiveFolders()).result();
    QVERIFY(failed.isEmpty());
    QCOMPARE(kvtest::ReadFile(outside.file("keep")), std::string("sentinel"));
    for (const char* gone : {"archive.db", "archive.lock", "0", "1", "2", "away"}) QVERIFY2(!Exists(second + "/" + gone), gone);
    QVERIFY(Exists(second + "/notes.txt"));
    ::unlink((second + "/notes.txt").c_str());
    failed = RemoveArchiveFoldersAsync({Q(second)}).result();
    QVERIFY(failed.isEmpty() && !Exists(second));
    QVERIFY(Exists(dir.file("main")));

    // A folder re-used by an archive that remains is never dropped.
    MainSettingsDialog again(nullptr);
    ApplicationSettings reused = TwoArchives(Q(dir.file("main")), Q(dir.file("main") + "/"));
    again.SetSettings(reused);
    Script script2({removeSecond, tick, acceptManager});
    QMetaObject::invokeMethod(&again, "OpenArchiveManager");
    QVERIFY(again.DroppedArchiveFolders().isEmpty());
}

void MainSettingsTest::FolderRemovalRefusesProtectedFolders() {
    Home home;
    kvtest::TempDir dir;
    QCOMPARE(::symlink("/", dir.file("root-link").c_str()), 0);
    const QString work = Q(home.WorkDir());
    const QString homeDir = QDir::homePath();
    const QString cases[] = {"/", homeDir, work, work + "/../", Q(dir.file("root-link")),
                             QFileInfo(work).path(), "relative"};
    for (const QString& folder : cases) {
        QString error;
        QVERIFY2(!RemoveArchiveFolder(folder, &error), qPrintable(folder));
        QVERIFY2(error.startsWith("refused"), qPrintable(folder + ": " + error));
    }
    QVERIFY(Exists(dir.file("root-link")));
    QVERIFY(QDir(work).exists());
    // A folder inside the work directory may go; a file in its place is kept.
    QDir(work).mkpath("archive/5");
    QVERIFY(RemoveArchiveFolder(work + "/archive"));
    QVERIFY(!QDir(work + "/archive").exists());
    kvtest::WriteFile(dir.file("plain"), "x");
    QVERIFY(!RemoveArchiveFolder(Q(dir.file("plain"))));
    QVERIFY(Exists(dir.file("plain")));
    QVERIFY(RemoveArchiveFolder(Q(dir.file("never-made"))));
}

// The main window's Settings: the folder of an archive removed with
// "Remove the folder" goes once the settings without it are saved; after
// Cancel it stays, and so does the saved archive.
void MainSettingsTest::WindowDeletesTheFolderAfterSavingOnly() {
    for (bool accept : {false, true}) {
        Home home;
        kvtest::TempDir dir, outside;
        const std::string second = dir.file("second");
        ::mkdir(second.c_str(), 0755);
        WriteArchive(second, 1);
        QCOMPARE(::symlink(outside.path().c_str(), (second + "/2").c_str()), 0);
        QDir().mkpath(Q(home.WorkFile("archive")));
        Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
        Json::Value extra(Json::objectValue);
        extra["id"] = 3;
        extra["name"] = "Second";
        extra["path"] = second;
        config["archives"].append(extra);
        config["cameras"][0]["archiveId"] = 3;
        home.WriteConfig(config);

        RosterWindow w{CommandLineSettings()};
        Script script({OpenArchiveManager(),
                       [](QWidget* manager) {
                           auto* table = Child<QTableView>(manager, "tableView");
                           table->setCurrentIndex(table->model()->index(1, 1));
                           Child<QPushButton>(manager, "pbDelete")->click();
                       },
                       [](QWidget* w) {
                           Child<QCheckBox>(w, "removeCheckBox")->setChecked(true);
                           qobject_cast<QDialog*>(w)->accept();
                       },
                       Accept(),
                       [accept](QWidget* settings) {
                           auto* box = Child<QDialogButtonBox>(settings, "buttonBox");
                           box->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
                       }});
        w.OnSettings();
        QVERIFY2(script.Done(), qPrintable(script.seen.join(';')));
        const Json::Value saved = home.Config();
        if (!accept) {
            QCOMPARE(saved["archives"].size(), 1u);
            // Any removal would run on the desktop's pool: let it finish.
            QVERIFY(WorkerPool::Desktop().WaitForIdle(10000));
            QVERIFY(Exists(second + "/archive.db"));
            continue;
        }
        QVERIFY(!saved.isMember("archives"));
        QCOMPARE(saved["cameras"][0]["archiveId"].asInt(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!Exists(second), 10000);
        QVERIFY(QDir(Q(outside.path())).exists());
        QVERIFY(QDir(Q(home.WorkFile("archive"))).exists());
    }
}

// In the manager a new archive is added (made default) and the camera's
// archive removed; koravel-server on the saved file records the camera into
// the new folder, and nothing more into the old one.
void MainSettingsTest::MovedCameraRecordsIntoTheAddedArchive() {
    Home home;
    kvtest::TempDir dir;
    const std::string old = dir.file("old"), added = dir.file("added");
    ::mkdir(old.c_str(), 0755);
    ::mkdir(added.c_str(), 0755);
    QDir().mkpath(Q(home.WorkFile("archive")));
    const int port = kvtest::FreeTcpPort();
    Json::Value config = desktop_test::UserConfig(port, "t0ken");
    Json::Value extra(Json::objectValue);
    extra["id"] = 3;
    extra["name"] = "Old";
    extra["path"] = old;
    extra["maxFragmentDuration"] = 10;
    config["archives"].append(extra);
    config["cameras"][0]["archiveId"] = 3;
    home.WriteConfig(config);
    {
        RosterWindow w{CommandLineSettings()};
        QString moveTo;
        Script script({OpenArchiveManager(), AddArchiveInManager(), ChooseFolder(Q(added)), AcceptNewArchive(true),
                       [](QWidget* manager) {
                           auto* table = Child<QTableView>(manager, "tableView");
                           table->setCurrentIndex(table->model()->index(1, 1));
                           QTimer::singleShot(0, manager, [manager] { Child<QPushButton>(manager, "pbDelete")->click(); });
                       },
                       [&moveTo](QWidget* w) {
                           moveTo = Child<QComboBox>(w, "comboBox")->currentText();
                           qobject_cast<QDialog*>(w)->accept();
                       },
                       Accept(), PressOk()});
        w.OnSettings();
        QVERIFY2(script.Done(), qPrintable(script.seen.join(';')));
        QCOMPARE(moveTo, QString("Local archive 3"));
    }
    const Json::Value saved = home.Config();
    QCOMPARE(saved["archive"]["path"].asString(), added);
    QCOMPARE(saved["archives"].size(), 1u);
    QCOMPARE(saved["archives"][0]["path"].asString(), home.WorkFile("archive"));
    QCOMPARE(saved["cameras"][0]["archiveId"].asInt(), saved["archive"]["id"].asInt());
    // Fragments of 10 s, as the other archives here have, so that a record
    // is complete well within the wait.
    Json::Value quick = saved;
    quick["archive"]["maxFragmentDuration"] = 10;
    home.WriteConfig(quick);

    kvtest::Process server({"env", home.Env()[0], home.Env()[1], home.Env()[2], KORAVEL_SERVER_BIN},
                           home.dir.file("server.out"));
    QVERIFY(kvtest::WaitForServerPort(server, port));
    std::string body;
    QVERIFY2(WaitForCompleteRecord(port, 1, &body), body.c_str());
    QCOMPARE(server.Stop(SIGTERM, std::chrono::seconds(30)), 0);
    QVERIFY(ArchiveRows(added) > 0);
    QVERIFY(!Exists(old + "/archive.db"));
}

// A second archive is added in the manager; in the roster's camera dialog
// one camera is set to "Continuous" into it and the other to "Disabled"
// (also into it). koravel-server on the saved file records the first there
// and, by the time that record is complete, nothing of the second.
void MainSettingsTest::RecordingModesChosenInTheDialogReachTheServer() {
    Home home;
    kvtest::TempDir dir;
    const std::string added = dir.file("added");
    ::mkdir(added.c_str(), 0755);
    QDir().mkpath(Q(home.WorkFile("archive")));
    const int port = kvtest::FreeTcpPort();
    Json::Value config = desktop_test::UserConfig(port, "t0ken");
    // Each starts in the other mode, so that the dialog's choice is what counts.
    config["cameras"][0]["recordType"] = "disable";
    Json::Value porch = config["cameras"][0];
    porch["id"] = 2;
    porch["name"] = "Porch";
    porch["recordType"] = "continuous";
    config["cameras"].append(porch);
    home.WriteConfig(config);
    QString archiveName;
    {
        RosterWindow w{CommandLineSettings()};
        {
            Script script({OpenArchiveManager(), AddArchiveInManager(), ChooseFolder(Q(added)),
                           AcceptNewArchive(false, &archiveName), Accept(), PressOk()});
            w.OnSettings();
            QVERIFY2(script.Done(), qPrintable(script.seen.join(';')));
            QVERIFY(!archiveName.isEmpty());
        }

        auto ipcams = boost::dynamic_pointer_cast<RosterTreeIpcamCategory>(
            w.GetRosterCategory(RosterWindow::CategoryIpCameras));
        const char* const modes[] = {"recContRB", "recNoneRB"};
        for (int i = 0; i < 2; ++i) {
            QString listed;
            Script camera({[&, i](QWidget* d) {
                auto* dialog = qobject_cast<DeviceSettingsDialog*>(d);
                if (!dialog) qFatal("expected the camera dialog, got %s", d->metaObject()->className());
                RecordingPage* page = dialog->recordingPage();
                Child<QTabWidget>(d, "tabWidget")->setCurrentWidget(page);
                QComboBox* archives = Child<QComboBox>(page, "archiveCB");
                for (int a = 0; a < archives->count(); ++a) listed += archives->itemText(a) + ",";
                archives->setCurrentIndex(archives->findText(archiveName));
                QTest::mouseClick(Child<QRadioButton>(page, modes[i]), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
                PressOk()(d);
            }});
            w.GetTreeWidget()->setCurrentItem(w.GetTreeWidget()->topLevelItem(0)->child(i));
            ipcams->OnCameraSettings();
            QVERIFY2(camera.Done(), qPrintable(camera.seen.join(';')));
            QVERIFY2(listed.contains(archiveName), qPrintable(listed));
        }
    }
    Json::Value saved = home.Config();
    QCOMPARE(saved["archives"].size(), 1u);
    QCOMPARE(saved["archives"][0]["path"].asString(), added);
    const int archiveId = saved["archives"][0]["id"].asInt();
    QVERIFY(archiveId != 0);
    QCOMPARE(saved["cameras"][0]["recordType"].asString(), std::string("continuous"));
    QCOMPARE(saved["cameras"][1]["recordType"].asString(), std::string("disable"));
    for (int i = 0; i < 2; ++i) QCOMPARE(saved["cameras"][i]["archiveId"].asInt(), archiveId);
    // Fragments of 10 s, as the default archive here has, so that a record
    // is complete well within the wait.
    saved["archives"][0]["maxFragmentDuration"] = 10;
    home.WriteConfig(saved);

    kvtest::Process server({"env", home.Env()[0], home.Env()[1], home.Env()[2], KORAVEL_SERVER_BIN},
                           home.dir.file("server.out"));
    QVERIFY(kvtest::WaitForServerPort(server, port));
    std::string body;
    QVERIFY2(WaitForCompleteRecord(port, 1, &body), body.c_str());
    QCOMPARE(desktop_test::HttpGet(ArchiveList(port, 2), &body), 200);
    const Json::Value porchRecords = desktop_test::ParseJson(body);
    QVERIFY2(porchRecords.isArray() && porchRecords.empty(), body.c_str());
    QCOMPARE(server.Stop(SIGTERM, std::chrono::seconds(30)), 0);
    QVERIFY(ArchiveRows(added) > 0);
}

void MainSettingsTest::DialogControlsTable() {
    Home home;
    kvtest::TempDir dir;
    ApplicationSettings s = TwoArchives(Q(dir.path()), Q(dir.path() + "/b"));
    s.general.koravelApiUrl = "https://api.custom.example/";
    s.general.useSecureConnection = false;  // an older file's switch
    s.localView.passwordHash = "0123456789abcdef0123456789abcdef";
    s.hwaccel["useHwAccel"] = true;

    const struct {
        QString language;
        unsigned bitRate;
        int resolution;
        QString languageOut;
        unsigned bitRateOut;
        int resolutionOut;
    } cases[] = {
        {"de", 1024, 1, "de", 1024, 1},
        {"DE", 1500, 7, "en", 4096, 0},
        {"pt-br", 512, 2, "pt-br", 512, 2},
        {"xx", 3072, 0, "en", 3072, 0},
    };
    for (const auto& c : cases) {
        s.general.language = c.language;
        s.archives[0].webcamBitRate = c.bitRate;
        s.archives[0].webcamResolution = static_cast<ApplicationSettings::Archive::VideoResolution>(c.resolution);
        MainSettingsDialog dialog(nullptr);
        dialog.SetSettings(s);
        ApplicationSettings out;
        dialog.GetSettings(&out);
        QCOMPARE(out.general.language, c.languageOut);
        QCOMPARE(out.archives[0].webcamBitRate, c.bitRateOut);
        QCOMPARE(int(out.archives[0].webcamResolution), c.resolutionOut);
    }

    MainSettingsDialog dialog(nullptr);
    dialog.SetSettings(s);
    QStringList tabs;
    auto* tabWidget = Child<QTabWidget>(&dialog, "tabWidget");
    for (int i = 0; i < tabWidget->count(); ++i) tabs << tabWidget->tabText(i);
    QCOMPARE(tabs, (QStringList{"General", "Advanced", "Local events", "Analytics"}));
    QCOMPARE(Child<QCheckBox>(&dialog, "startupCheck")->text(), QString("Start Koravel Server at system startup"));
    QVERIFY(Child<QLabel>(&dialog, "signUpLinkLabel")->text().contains("sign_up?lang="));
    QVERIFY(Child<QLabel>(&dialog, "attachStateLabel")->text().contains("not linked"));

    // The link is always encrypted: the box is checked, greyed and says
    // why, and the stored switch and the custom https API address pass
    // through unchanged.
    QCheckBox* encryption = Child<QCheckBox>(&dialog, "encryptionCheck");
    QVERIFY(encryption->isChecked() && !encryption->isEnabled());
    QCOMPARE(encryption->toolTip(), QString("The link to the cloud is always encrypted"));
    // Toggling the archive group switches every local archive.
    Child<QGroupBox>(&dialog, "archiveBox")->setChecked(false);
    QPushButton* password = Child<QPushButton>(&dialog, "passwordButton");
    QCOMPARE(password->text(), QString("Change password..."));
    {
        Script script({[](QWidget* w) {
                           qobject_cast<QInputDialog*>(w)->setTextValue("secret");
                           qobject_cast<QDialog*>(w)->accept();
                       },
                       Reject(),
                       [](QWidget* w) {
                           qobject_cast<QInputDialog*>(w)->setTextValue("");
                           qobject_cast<QDialog*>(w)->accept();
                       }});
        QMetaObject::invokeMethod(&dialog, "OnResetPassword");
        ApplicationSettings out;
        dialog.GetSettings(&out);
        QCOMPARE(out.localView.passwordHash, utils::Md5Hash(std::string("secret"), true));
        QMetaObject::invokeMethod(&dialog, "OnResetPassword");
        dialog.GetSettings(&out);
        QCOMPARE(out.localView.passwordHash, utils::Md5Hash(std::string("secret"), true));
        QMetaObject::invokeMethod(&dialog, "OnResetPassword");
        QCOMPARE(password->text(), QString("Set password..."));
    }
    // The restart note shows once, and not for the loaded entry.
    {
        Script script({Press(QMessageBox::Ok)});
        QComboBox* resolution = Child<QComboBox>(&dialog, "resolutionCombo");
        emit resolution->activated(resolution->currentIndex());
        emit resolution->activated(1);
        emit resolution->activated(2);
        QCOMPARE(script.seen.size(), 1);
        QVERIFY(script.seen[0].contains("after you restart Koravel Server"));
    }
    Child<QLineEdit>(&dialog, "streamerPortEdit")->setText("");
    QMetaObject::invokeMethod(&dialog, "OnResetLocalStreamerPort");
    Child<QLineEdit>(&dialog, "proxyPortEdit")->setText("");
    ApplicationSettings out;
    dialog.GetSettings(&out);
    QVERIFY(!out.general.useSecureConnection);
    QCOMPARE(out.general.koravelApiUrl, QString("https://api.custom.example/"));
    QVERIFY(out.localView.passwordHash.empty());
    QCOMPARE(out.localView.streamerPort, 8080u);
    QCOMPARE(out.httpProxy.port, 0u);
    QVERIFY(!out.archives[0].useArchive && !out.archives[3].useArchive);
    QVERIFY2(out.hwaccel.isNull(), "the hidden, unsupported GPU group drops the section");
    ApplicationSettings::Profile profile;
    QVERIFY(dialog.GetProfileSttings(&profile));

    // No default archive: one is made under id 0 with the dialog's values.
    ApplicationSettings none;
    none.archives.clear();
    MainSettingsDialog bare(nullptr);
    bare.SetSettings(none);
    bare.GetSettings(&out);
    QVERIFY(out.archives.count(0) && out.archives[0].webcamBitRate == 2048);
    QVERIFY(bare.GetDefaultAnalyticsSettings().isNull());

    // OK with an unusable archive folder asks; No keeps the dialog open.
    MainSettingsDialog asking(nullptr);
    ApplicationSettings broken = s;
    broken.archives[0].path = Q(dir.path() + "/none/child");
    broken.archives[0].useArchive = true;
    asking.SetSettings(broken);
    Script script({Press(QMessageBox::No), Press(QMessageBox::Yes)}, {&asking});
    QTimer::singleShot(0, &asking, [&asking] {
        Child<QDialogButtonBox>(&asking, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        QVERIFY(asking.isVisible());
        QTimer::singleShot(50, &asking, [&asking] {
            Child<QDialogButtonBox>(&asking, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
    });
    QCOMPARE(asking.exec(), 1);
}

// The local events page loaded and collected by the dialog, saved to the
// configuration file: the time limit reader's table, defaults for a missing
// object, keys of its own kept, the enable rule and the folder choice.
void MainSettingsTest::LocalEventsThroughTheDialogAndTheFile() {
    Home home;
    kvtest::TempDir dir;
    const struct {
        const char* limit;
        int shown;
        const char* unit;
        const char* saved;
    } cases[] = {
        {" 12h\t", 12, "h", "12h"}, {"12H", 3, "d", "3d"},  {"12x", 3, "d", "3d"}, {"h", 3, "d", "3d"},
        {"", 3, "d", "3d"},          {"1.5h", 3, "d", "3d"}, {"150d", 99, "d", "99d"}, {"0s", 0, "s", "0s"},
        {"99999d", 99, "d", "99d"},  {"-5m", 0, "m", "0m"},
    };
    for (const auto& c : cases) {
        ApplicationSettings s;
        s.localEvents["timeLimit"] = c.limit;
        s.localEvents["useLocalStorage"] = false;
        s.localEvents["dbPath"] = "/srv/ev/events.db";
        s.localEvents["other"] = 5;
        MainSettingsDialog dialog(nullptr);
        dialog.SetSettings(s);
        QCOMPARE(Child<QSpinBox>(&dialog, "sbTimeLimit")->value(), c.shown);
        QCOMPARE(Child<QComboBox>(&dialog, "cbTimeLimit")->currentData().toString(), QString(c.unit));
        QVERIFY(!Child<QCheckBox>(&dialog, "cbUseLocalStorage")->isChecked());
        QVERIFY(!Child<QLineEdit>(&dialog, "leDbPath")->isEnabled() && !Child<QToolButton>(&dialog, "tbDbPath")->isEnabled());
        ApplicationSettings out;
        dialog.GetSettings(&out);
        Json::Value config;
        orv_settings::SaveSettings(out, &config);
        QCOMPARE(config["localEvents"]["timeLimit"].asString(), std::string(c.saved));
        QCOMPARE(config["localEvents"]["useLocalStorage"], Json::Value(false));
        QCOMPARE(config["localEvents"]["dbPath"].asString(), std::string("/srv/ev/events.db"));
        QCOMPARE(config["localEvents"]["other"], Json::Value(5));
    }

    // No object: the defaults show and a save writes them, storage on.
    MainSettingsDialog dialog(nullptr);
    dialog.SetSettings(ApplicationSettings());
    const QString db = GetWorkDirectory() + QDir::separator() + "local-event-storage.db";
    QCOMPARE(Child<QLineEdit>(&dialog, "leDbPath")->text(), db);
    QCheckBox* use = Child<QCheckBox>(&dialog, "cbUseLocalStorage");
    QVERIFY(use->isChecked() && Child<QSpinBox>(&dialog, "sbTimeLimit")->isEnabled());
    ApplicationSettings out;
    dialog.GetSettings(&out);
    QCOMPARE(out.localEvents["useLocalStorage"], Json::Value(true));
    QCOMPARE(out.localEvents["dbPath"].asString(), db.toStdString());
    QCOMPARE(out.localEvents["timeLimit"].asString(), std::string("3d"));

    // A chosen folder keeps the file name; with no name only the folder.
    const QString pick = Q(dir.file("pick"));
    QVERIFY(QDir().mkpath(pick));
    {
        Script script({ChooseFolder(pick), Reject()});
        QMetaObject::invokeMethod(Child<QWidget>(&dialog, "localEventsPage"), "ChooseDirectory");
        QCOMPARE(Child<QLineEdit>(&dialog, "leDbPath")->text(), pick + "/local-event-storage.db");
        QMetaObject::invokeMethod(Child<QWidget>(&dialog, "localEventsPage"), "ChooseDirectory");
        QCOMPARE(Child<QLineEdit>(&dialog, "leDbPath")->text(), pick + "/local-event-storage.db");
        Child<QLineEdit>(&dialog, "leDbPath")->clear();
    }
    {
        Script script({ChooseFolder(pick)});
        QMetaObject::invokeMethod(Child<QWidget>(&dialog, "localEventsPage"), "ChooseDirectory");
        QCOMPARE(Child<QLineEdit>(&dialog, "leDbPath")->text(), pick + "/");
    }
    use->setChecked(false);
    QVERIFY(!Child<QComboBox>(&dialog, "cbTimeLimit")->isEnabled());
    dialog.GetSettings(&out);
    QCOMPARE(out.localEvents["dbPath"].asString(), (pick + "/").toStdString());
    QCOMPARE(out.localEvents["timeLimit"].asString(), std::string("3d"));
}

// In the roster's main settings the local events page is pointed at a
// folder and "12h"; koravel-server on the saved file keeps its event
// database in that folder, with the device's analytics event in it, and
// cleans it up after 12 hours.
void MainSettingsTest::LocalEventsFolderAndLimitReachTheServer() {
    Home home;
    kvtest::TempDir dir;
    const std::string folder = dir.file("events");
    ::mkdir(folder.c_str(), 0755);
    // A device-protocol camera whose analytics event comes a second after
    // the server subscribes.
    kvtest::KdspPeer device(R"({"replies": {
        "system.get_info": {"reply": {"vendor": "Acme", "model": "K1", "targets": {"cam1": {"live": {}}}}},
        "persistent_data.get": {"error": 5},
        "video.get": {"stream": "h264", "width": 320, "height": 240, "fps": 25},
        "events.subscribe": {"first_delay_ms": 1000, "end": "stay", "events": [
            {"name": "vca.line_detection.event", "target": "cam1", "data": {"rule": "gate", "direction": "in"}}]}}})");
    const int port = kvtest::FreeTcpPort();
    Json::Value config = desktop_test::UserConfig(port, "t0ken");
    Json::Value& cam = config["cameras"][0];
    cam["urlHigh"] = device.url() + "/?target=cam1";
    cam["eventUrl"] = device.url() + "/?target=cam1";
    cam["mdType"] = "kdsp";
    cam["useCamera"] = true;
    cam["useMotionDetector"] = true;
    cam["useCameraMotionDetector"] = true;
    cam["recordType"] = "motion";
    cam["recordState"] = "on";
    home.WriteConfig(config);
    {
        RosterWindow w{CommandLineSettings()};
        Script script({[](QWidget* settings) {
                           auto* tabs = Child<QTabWidget>(settings, "tabWidget");
                           QWidget* tab = Child<QWidget>(settings, "localEventsTab");
                           if (tabs->indexOf(tab) < 0) qFatal("no Local events tab");
                           tabs->setCurrentWidget(tab);
                           Child<QSpinBox>(settings, "sbTimeLimit")->setValue(12);
                           auto* unit = Child<QComboBox>(settings, "cbTimeLimit");
                           unit->setCurrentIndex(unit->findData(QStringLiteral("h")));
                           // Opens the folder chooser, answered by the next step.
                           Child<QToolButton>(settings, "tbDbPath")->click();
                           PressOk()(settings);
                       },
                       ChooseFolder(Q(folder))});
        w.OnSettings();
        QVERIFY2(script.Done(), qPrintable(script.seen.join(';')));
    }
    const std::string db = folder + "/local-event-storage.db";
    Json::Value saved = home.Config();
    QCOMPARE(saved["localEvents"]["dbPath"].asString(), db);
    QCOMPARE(saved["localEvents"]["timeLimit"].asString(), std::string("12h"));
    QVERIFY(!Exists(db));  // the page makes no file
    // The core's log, where the storage reports the time limit it read.
    Json::Value rule(Json::objectValue);
    rule["level"] = "info";
    Json::Value out(Json::objectValue);
    out["file"] = home.WorkFile("camcore.log");
    rule["out"].append(out);
    Json::Value logs(Json::objectValue);
    logs["profile"]["rules"].append(rule);
    saved["logs"] = logs;
    home.WriteConfig(saved);

    kvtest::Process server({"env", home.Env()[0], home.Env()[1], home.Env()[2], KORAVEL_SERVER_BIN},
                           home.dir.file("server.out"));
    QVERIFY(kvtest::WaitForServerPort(server, port));
    const std::string events =
        "http://127.0.0.1:" + std::to_string(port) + "/plugin/local_event_storage?limit=10&authToken=t0ken";
    std::string body;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     if (desktop_test::HttpGet(events, &body) != 200) return false;
                     const Json::Value page =
                         desktop_test::ParseJson(desktop_test::ParseJson(body)["args"]["response"].asString());
                     return page["events"].size() >= 1;
                 },
                 std::chrono::seconds(60), std::chrono::milliseconds(500)),
             (body + kvtest::ReadFile(home.WorkFile("camcore.log"))).c_str());
    QCOMPARE(server.Stop(SIGTERM, std::chrono::seconds(30)), 0);
    QVERIFY2(desktop_test::LogHas(home, "'timeLimit': 43200000 ms (12h)"),
             kvtest::ReadFile(home.WorkFile("camcore.log")).c_str());

    QVERIFY(Exists(db));
    QVERIFY(!Exists(home.WorkFile("local-event-storage.db")));
    sqlite3xx::Database file(db, sqlite3xx::Database::ReadOnly{1000});
    sqlite3xx::Statement rows("SELECT type, camera FROM events", &file);
    QStringList stored;
    while (rows.Step()) {
        std::string type;
        int camera = 0;
        rows.Column(0, &type);
        rows.Column(1, &camera);
        stored << Q(type) + "@" + QString::number(camera);
    }
    QVERIFY2(stored.contains("orv.vca.line_detection.event@1"), qPrintable(stored.join(';')));
}

// Only face modules get a page, each with its load mode, in the core's order;
// the other kinds are logged by name or number and left out.
void MainSettingsTest::AvailableAnalyticsFromCapabilities() {
    using M = cc_vca::ModuleInfo;
    cc_vca::AnalyticsCapabilities caps;
    caps.module_infos = {{1, M::kAvailable}, {2, M::kUnavailable}, {0, M::kAvailable}, {9, M::kAvailable},
                         {2, M::kNotInstalled}, {5, M::kAvailable}};
    caps.available = false;
    QVERIFY(GetAvailableAnalytics(caps).empty());
    caps.available = true;
    const AvailableAnalytics list = GetAvailableAnalytics(caps);
    QCOMPARE(list.size(), size_t(2));
    QVERIFY(list[0] == std::make_pair(QString("faces"), M::kUnavailable));
    QVERIFY(list[1] == std::make_pair(QString("faces"), M::kNotInstalled));
    caps.module_infos = {{3, M::kAvailable}, {7, M::kAvailable}};
    QVERIFY(GetAvailableAnalytics(caps).empty());
}

// The core page through SetSettings on an embedding module's object: the
// readers' defaults and clamps, the enable rules, unknown keys kept; the
// global page hands back what it was loaded with.
void MainSettingsTest::AnalyticsCoreAndGlobalPages() {
    const struct {
        const char* core;
        const char* saved;
        bool sizesEnabled;
        bool periodEnabled;
    } cases[] = {
        {"null",
         R"({"fps":0,"use_stream":"high","min_input_frame_width":0,"min_input_frame_height":0,)"
         R"("downscale_width_limit":0,"count_fps":true,"fps_report_period_ms":5000})",
         false, true},
        {R"({"fps":5000,"use_stream":"auto","min_input_frame_width":-3,"min_input_frame_height":1e12,)"
         R"("downscale_width_limit":640,"count_fps":false,"fps_report_period_ms":250,"x":[1]})",
         R"({"fps":999,"use_stream":"auto","min_input_frame_width":0,"min_input_frame_height":99999,)"
         R"("downscale_width_limit":640,"count_fps":false,"fps_report_period_ms":250,"x":[1]})",
         true, false},
        {R"({"fps":-1,"use_stream":"HIGH","fps_report_period_ms":"5"})",
         R"({"fps":0,"use_stream":"high","min_input_frame_width":0,"min_input_frame_height":0,)"
         R"("downscale_width_limit":0,"count_fps":true,"fps_report_period_ms":5000})",
         false, true},
        {R"({"use_stream":"low","count_fps":"no"})",
         R"({"fps":0,"use_stream":"low","min_input_frame_width":0,"min_input_frame_height":0,)"
         R"("downscale_width_limit":0,"count_fps":true,"fps_report_period_ms":5000})",
         false, true},
    };
    for (const auto& c : cases) {
        Json::Value module;
        module["core"] = desktop_test::ParseJson(c.core);
        module["other"] = 1;
        AnalyticsCore core(nullptr);
        core.SetSettings(module);
        QCOMPARE(Child<QSpinBox>(&core, "sbMinInputFrameWidth")->isEnabled(), c.sizesEnabled);
        QCOMPARE(Child<QSpinBox>(&core, "sbFpsReportPeriod")->isEnabled(), c.periodEnabled);
        core.UpdateSettings(core.StoredSettings());
        QCOMPARE(core.StoredSettings(), desktop_test::ParseJson(c.saved));
    }
    // Auto enables the size boxes, another stream disables them.
    AnalyticsCore core(nullptr);
    QComboBox* stream = Child<QComboBox>(&core, "cbUseStream");
    stream->setCurrentIndex(3);
    QVERIFY(Child<QSpinBox>(&core, "sbMinInputFrameHeight")->isEnabled());
    stream->setCurrentIndex(1);
    QVERIFY(!Child<QSpinBox>(&core, "sbMinInputFrameHeight")->isEnabled());
    QCOMPARE(core.GetReadableName(), QString("core"));
    // The header opens and closes the body; a placed page keeps its place and width.
    QCheckBox* tile = Child<QCheckBox>(&core, "cbTile");
    tile->setChecked(true);
    QVERIFY(!Child<QFrame>(&core, "fBody")->isHidden());
    core.move(10, 20);
    core.resize(300, 700);
    tile->setChecked(false);
    QVERIFY(Child<QFrame>(&core, "fBody")->isHidden());
    QCOMPARE(core.pos(), QPoint(10, 20));
    QCOMPARE(core.width(), 300);
    QVERIFY(core.height() < 700);

    AnalyticsGlobal global(nullptr);
    Json::Value analytics = desktop_test::ParseJson(R"({"global":{"a":[1,{"b":null}]},"faces":{}})");
    global.SetSettings(analytics);
    global.UpdateSettings(global.StoredSettings());
    QCOMPARE(global.StoredSettings(), analytics["global"]);
    QCOMPARE(global.GetReadableName(), QString("Global"));
}

void MainSettingsTest::HwaccelStates() {
    typedef HwaccelWidget W;
    HwaccelWidget widget;
    qRegisterMetaType<HwaccelWidget::State>();
    QSignalSpy changes(&widget, &HwaccelWidget::StateChanged);
    QCOMPARE(widget.CurrentState(), W::kNotSupported);
    Json::Value off(Json::objectValue);
    off["useHwAccel"] = false;
    widget.Init(off);
    QCOMPARE(widget.CurrentState(), W::kNotSupported);
    QVERIFY(widget.GetHwaccelConfiguration().isNull());
    QCOMPARE(changes.count(), 0);

    QGroupBox* box = Child<QGroupBox>(&widget, "groupBox");
    Json::Value other(Json::objectValue);
    other["profile"] = "x";
    const struct {
        Json::Value init;
        W::State state;
        bool checked;
    } cases[] = {
        {off, W::kConfigured, false},
        {other, W::kConfigured, true},
        {Json::Value(Json::objectValue), W::kNotConfigured, false},
    };
    for (const auto& c : cases) {
        widget.HwaccelSupproted();
        widget.Init(c.init);
        QCOMPARE(widget.CurrentState(), c.state);
        QCOMPARE(box->isChecked(), c.checked);
        QCOMPARE(widget.GetHwaccelConfiguration().isNull(), c.state != W::kConfigured);
    }
    widget.Init(other);
    widget.HwaccelOn(false);
    QCOMPARE(widget.CurrentState(), W::kConfigured);
    QCOMPARE(widget.GetHwaccelConfiguration()["useHwAccel"].asBool(), false);

    changes.clear();
    widget.ChangeState(W::kConfigured);
    QCOMPARE(changes.count(), 0);
    widget.ChangeState(W::kConfigured, true);
    QCOMPARE(changes.count(), 1);
    widget.UpdateHwaccel();
    QCOMPARE(widget.CurrentState(), W::kConfigurationRunning);
    widget.HwaccelFail(false);
    QCOMPARE(widget.CurrentState(), W::kNotConfigured);
    QVERIFY(widget.GetHwaccelConfiguration().isNull());
    widget.HwaccelOn(true);
    QCOMPARE(widget.CurrentState(), W::kConfigurationRunning);
    widget.HwaccelSucces(other);
    QCOMPARE(widget.CurrentState(), W::kConfigured);
    {
        Script script({Press(QMessageBox::Ok)});
        widget.HwaccelFail(true);
        QVERIFY(script.seen.value(0).contains("configuring GPU transcoding"));
    }
    QVERIFY(qobject_cast<HwaccelWrapperCallback*>(static_cast<QObject*>(&widget)));

    // A run blocks OK in the main dialog.
    MainSettingsDialog dialog(nullptr);
    auto* hw = Child<HwaccelWidget>(&dialog, "hwaccelWidget");
    QPushButton* ok = Child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok);
    hw->ChangeState(W::kConfigurationRunning);
    QVERIFY(!ok->isEnabled());
    hw->ChangeState(W::kNotConfigured);
    QVERIFY(ok->isEnabled());
}

void MainSettingsTest::LinkDialogAgainstTheCloud() {
    kvtest::CloudRestPeer peer(R"({"accounts": [{"login": "owner@example.com", "password": "p"}],
                                   "servers": [{"uin": 77, "password": "x", "name": "Taken", "owner": "owner@example.com"}]})");
    ::setenv("KORAVEL_OPENSSL_CA_FILE", peer.CaFile().c_str(), 1);
    ApplicationSettings s;
    s.general.koravelApiUrl = Q(peer.BaseUrl());
    s.profile.uid = "{dev-1}";
    s.profile.email = "owner@example.com";

    // No server name: the suggestion; clearing a field disables "Link".
    PersonalizationDialog dialog(nullptr);
    dialog.SetSettings(s);
    QLineEdit* email = Child<QLineEdit>(&dialog, "emailEdit");
    QLineEdit* name = Child<QLineEdit>(&dialog, "nameEdit");
    QCOMPARE(name->text(), QString("My video server"));
    QPushButton* link = nullptr;
    for (QAbstractButton* b : Child<QDialogButtonBox>(&dialog, "buttonBox")->buttons())
        if (b->text() == "Link") link = qobject_cast<QPushButton*>(b);
    QVERIFY(link && link->isEnabled());
    email->clear();
    QVERIFY(!link->isEnabled());

    peer.AddFaults(R"({"POST public/roster": [{"api": 10006}]})");
    const struct {
        QString email;
        QString name;
        QString message;
    } failures[] = {
        {"nobody@example.com", "Home", "Cannot link server to account: There is no <b>nobody@example.com</b> account!"},
        {"owner@example.com", "Taken", "Cannot link server to account: There is already a server named <b>Taken</b>!"},
        {"owner@example.com", "Home", "Cannot link server to account: There is no <b>owner@example.com</b> account!"},
    };
    // 10004 and 10005 come from the stand-in's state, 10006 is scripted
    // (the first request); order them so.
    const int order[] = {2, 0, 1};
    for (int i : order) {
        email->setText(failures[i].email);
        name->setText(failures[i].name);
        Script script({Press(QMessageBox::Ok)});
        link->click();
        // The answer comes on the GUI thread once the call has ended.
        QTRY_COMPARE_WITH_TIMEOUT(script.seen.value(0), "QMessageBox:" + failures[i].message, 30000);
        QTRY_VERIFY(link->isEnabled());
        QVERIFY(!dialog.isVisible() || dialog.result() == 0);
        ApplicationSettings after;
        dialog.GetSettings(&after);
        QCOMPARE(after.profile.uin, std::int64_t(0));
    }

    email->setText("owner@example.com");
    name->setText("Cottage");
    MainSettingsDialog main(nullptr);
    main.SetSettings(s);
    {
        Script script({[&](QWidget* w) {
                           Child<QLineEdit>(w, "nameEdit")->setText("Cottage");
                           for (QAbstractButton* b : Child<QDialogButtonBox>(w, "buttonBox")->buttons())
                               if (b->text() == "Link") QTimer::singleShot(0, b, [b] { b->click(); });
                       },
                       Press(QMessageBox::Ok)});
        QMetaObject::invokeMethod(&main, "OnAttach");
        QVERIFY(script.Done());
        QVERIFY(script.seen.value(1).contains("successfully linked"));
    }
    ApplicationSettings::Profile profile;
    QVERIFY(main.GetProfileSttings(&profile));
    QVERIFY(profile.uin > 0);
    QVERIFY(!profile.password.isEmpty());
    QCOMPARE(profile.serverName, QString("Cottage"));
    QVERIFY(Child<QLabel>(&main, "attachStateLabel")->text().contains("<b>Cottage</b>"));
    const std::vector<std::string> requests = peer.Requests();
    QVERIFY(!requests.empty());
    const std::string last = requests.back();
    QVERIFY2(last.find("deviceId=%7Bdev-1%7D") != std::string::npos, last.c_str());
    QVERIFY2(last.find("instanceId=") != std::string::npos, "the stored e-mail sends an instance id");
    for (const std::string& r : requests)
        if (r.find("nobody%40example.com") != std::string::npos)
            QVERIFY2(r.find("instanceId=") == std::string::npos, "a new e-mail sends none");
    ::unsetenv("KORAVEL_OPENSSL_CA_FILE");
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--validate") {
        QCoreApplication app(argc, argv);
        std::printf("%d\n", ArchiveValidator::validatePath(QString::fromLocal8Bit(argv[2]), 1));
        return 0;
    }
    // Before Qt starts a thread: an ordinary user mounts the small disks in
    // namespaces of the process's own.
    kvtest::NamespaceRights();
    QApplication app(argc, argv);
    MainSettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_settings_test.moc"
