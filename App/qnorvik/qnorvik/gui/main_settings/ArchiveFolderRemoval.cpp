#include "main_settings/ArchiveFolderRemoval.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <QRegularExpression>

#include "qnorvik/desktop_startup.h"
#include "startup/Log.h"

namespace {

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// `outer` is `inner` or one of its ancestors (both canonical).
bool Holds(const std::string& outer, const std::string& inner) {
    if (outer.empty() || inner.empty()) return false;
    if (outer == "/" || outer == inner) return true;
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

std::vector<std::string> ProtectedFolders() {
    std::vector<std::string> out = {"/"};
    if (const char* home = std::getenv("HOME")) out.push_back(home);
    // Removals run on pool threads: the reentrant form of the lookup.
    passwd entry;
    passwd* pw = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &pw) == 0 && pw) out.push_back(pw->pw_dir);
    out.push_back(GetFileInWorkDirectory(QString()).toStdString());
    out.push_back(QDir::currentPath().toStdString());
    return out;
}

bool IsDigits(const char* name) {
    if (!*name) return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

bool IsFragmentFile(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^\\d+(_idx|_fdata|~)?$"));
    return re.match(name).hasMatch();
}

bool IsDatabaseFile(const std::string& name) {
    return name.compare(0, 10, "archive.db") == 0 || name == "archive.lock";
}

struct Walk {
    std::string folder;
    std::string failed;  // the first entry that could not go
    bool foreign = false;

    void Fail(const std::string& what) {
        if (failed.empty()) failed = what + ": " + std::strerror(errno);
    }

    // Unlinks an entry of dir; links and files alike, never through a link.
    void Unlink(int dir, const char* name, const std::string& shown) {
        if (::unlinkat(dir, name, 0) != 0 && errno != ENOENT) Fail(shown);
    }

    void FragmentFolder(int parent, const char* name) {
        const std::string shown = folder + "/" + name;
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            Fail(shown);
            return;
        }
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            Fail(shown);
            return;
        }
        bool kept = false;
        while (dirent* e = ::readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            struct stat st;
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && IsFragmentFile(QString::fromUtf8(e->d_name))))
                Unlink(fd, e->d_name, shown + "/" + e->d_name);
            else
                kept = true;
        }
        ::closedir(d);
        if (kept)
            foreign = true;
        else if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
            Fail(shown);
    }
};

}  // namespace

QString ArchiveFolderRefusal(const QString& folder) {
    const std::string path = folder.toUtf8().toStdString();
    if (path.empty() || path[0] != '/') return QStringLiteral("not an absolute path");
    // The folder itself may be a link: its own name is what goes then, but
    // it is still checked where it leads.
    const std::string real = RealPath(path);
    if (real.empty()) return QString();
    for (const std::string& p : ProtectedFolders()) {
        const std::string guarded = RealPath(p);
        if (Holds(real, guarded)) return QStringLiteral("it holds %1").arg(QString::fromStdString(guarded));
    }
    return QString();
}

bool RemoveArchiveFolder(const QString& folder, QString* error) {
    const auto failure = [&](const QString& why) {
        QNORVIK_LOG(Error) << "RemoveArchiveFolder: `" << folder.toStdString() << "' " << why.toStdString();
        if (error) *error = why;
        return false;
    };
    const QString refusal = ArchiveFolderRefusal(folder);
    if (!refusal.isEmpty()) return failure(QStringLiteral("refused: ") + refusal);
    const std::string path = folder.toUtf8().toStdString();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? true : failure(QString::fromUtf8(std::strerror(errno)));
    if (S_ISLNK(st.st_mode)) {
        if (::unlink(path.c_str()) != 0) return failure(QString::fromUtf8(std::strerror(errno)));
        QNORVIK_LOG(Info) << "RemoveArchiveFolder: `" << path << "' was a link; the link alone was removed";
        return true;
    }
    if (!S_ISDIR(st.st_mode)) return failure(QStringLiteral("is not a folder"));
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        const QString why = QString::fromUtf8(std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return failure(why);
    }
    Walk walk;
    walk.folder = path;
    while (dirent* e = ::readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        struct stat es;
        if (::fstatat(fd, e->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(es.st_mode) || (S_ISREG(es.st_mode) && IsDatabaseFile(e->d_name)))
            walk.Unlink(fd, e->d_name, path + "/" + e->d_name);
        else if (S_ISDIR(es.st_mode) && IsDigits(e->d_name))
            walk.FragmentFolder(fd, e->d_name);
        else
            walk.foreign = true;
    }
    ::closedir(d);
    if (!walk.failed.empty()) return failure(QString::fromStdString(walk.failed));
    if (walk.foreign) {
        QNORVIK_LOG(Info) << "RemoveArchiveFolder: `" << path
                          << "' keeps the files that are not the archive's; the folder stays";
        return true;
    }
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return failure(QString::fromUtf8(std::strerror(errno)));
    QNORVIK_LOG(Info) << "RemoveArchiveFolder: `" << path << "' removed";
    return true;
}

namespace {

QStringList RemoveAll(const QStringList& folders) {
    QStringList failed;
    for (const QString& f : folders)
        if (!RemoveArchiveFolder(f)) failed << f;
    return failed;
}

}  // namespace

QStringList FoldersNoArchiveUses(const QStringList& folders, const ApplicationSettings& settings) {
    const auto canonical = [](const QString& path) {
        const QFileInfo info(path);
        const QString c = info.canonicalFilePath();
        return c.isEmpty() ? info.absoluteFilePath() : c;
    };
    QStringList out;
    for (const QString& folder : folders) {
        const QString mine = canonical(folder);
        bool used = false;
        for (const auto& entry : settings.archives)
            used |= entry.second.isLocal && !entry.second.path.isEmpty() && canonical(entry.second.path) == mine;
        if (!used && !out.contains(folder)) out << folder;
    }
    return out;
}

BackgroundResult<QStringList> RemoveArchiveFoldersAsync(const QStringList& folders) {
    return RunInBackground<QStringList>([folders] { return RemoveAll(folders); });
}

void RemoveArchiveFoldersInBackground(const QStringList& folders, QWidget* parent) {
    if (folders.isEmpty()) return;
    RunInBackground<QStringList>([folders] { return RemoveAll(folders); }, parent, [parent](const QStringList& failed) {
        for (const QString& f : failed)
            QMessageBox::critical(parent, QStringLiteral("Koravel Server"),
                                  QCoreApplication::translate("LocalArchiveManager",
                                                              "An error occurred while deleting \"%1\"")
                                      .arg(f),
                                  QMessageBox::Ok);
    });
}
