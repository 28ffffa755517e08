#include "cc_archive/folder_cause.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <utils/system.h>

namespace cc_archive {
namespace {

// Whether the permission bits let this process write in and enter a folder:
// the kernel's answer where it checks them first (a read-only bind mount
// answers for the bits before the mount; root without the capabilities that
// pass them is refused too), and the bits themselves for a user other than
// root (a read-only file system answers before the bits).
bool BitsAllow(const std::string& path, const struct stat& st) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM))
        return false;
    const uid_t me = ::geteuid();
    if (me == 0) return true;
    const mode_t need = S_IWUSR | S_IXUSR;
    if (st.st_uid == me) return (st.st_mode & need) == need;
    if (st.st_gid == ::getegid()) return (st.st_mode & (need >> 3)) == (need >> 3);
    return (st.st_mode & (need >> 6)) == (need >> 6);
}

struct Diagnosis {
    bool exists = false;
    int error = 0;  // 0: the server may write there
    std::vector<std::string> causes;
};

// Whether path is folder or lies beneath it.
bool Within(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    if (folder == "/") return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// How to make a missing folder for the server, as root.
std::string MakeAs(const std::string& path, const std::string& user, const std::string& group) {
    return "mkdir -p " + Quoted(path) + " && chown " + user + ":" + group + " " + Quoted(path);
}

// Why the unit keeps a folder read-only, and the mend, from its own lines.
std::string UnitReadOnlyCause(const std::string& path, bool exists, const ServiceSandbox& sandbox,
                              const std::string& user, const std::string& group) {
    const std::string restart = "systemctl restart " + sandbox.unit;
    std::string listed;
    for (const std::string& rw : sandbox.readWritePaths)
        if (Within(path, rw) && rw.size() > listed.size()) listed = rw;
    if (listed.empty())
        return "the service unit " + sandbox.unit + " lets the server write only in the folders of its "
               "ReadWritePaths= lines: add ReadWritePaths=-" + path + " in a drop-in, " +
               (exists ? std::string() : "make the folder (" + MakeAs(path, user, group) + "), ") +
               "then systemctl daemon-reload && " + restart;
    const bool applied =
        std::find(sandbox.mountPoints.begin(), sandbox.mountPoints.end(), listed) != sandbox.mountPoints.end();
    // The unit's mounts are copies made at its start: a remount outside
    // does not reach them, so a disk made writable there needs a restart.
    if (applied)
        return "its file system is read-only: remount it read-write (mount -o remount,rw), then " + restart +
               " (the service's own view of the disk stays read-only until it restarts)";
    struct stat st;
    const bool there = ::stat(listed.c_str(), &st) == 0;
    return "the unit's ReadWritePaths=-" + listed + " took no effect, since " + listed +
           " was not there when the service started" +
           (there ? std::string() : "; make it (" + MakeAs(listed, user, group) + ")") + "; then " + restart +
           " (the folder stays read-only until the service restarts)";
}

Diagnosis Diagnose(const std::string& path, int makeError, const ServiceSandbox& sandbox) {
    Diagnosis d;
    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    int err = exists ? 0 : (makeError ? makeError : errno);
    if (exists && S_ISDIR(st.st_mode)) {
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return d;
        err = errno;
    } else if (exists) {
        err = ENOTDIR;
    }
    // A missing folder is made in the nearest one that exists.
    std::string at = path;
    struct stat atSt = st;
    bool atExists = exists;
    while (!atExists) {
        const std::string::size_type slash = at.find_last_of('/');
        if (slash == std::string::npos || at == "/") break;
        at = slash == 0 ? "/" : at.substr(0, slash);
        atExists = ::stat(at.c_str(), &atSt) == 0;
    }
    const std::string me = utils::UserName(::geteuid());
    const std::string group = utils::GroupName(::getegid());
    std::vector<std::string> causes;
    struct statvfs vfs;
    bool unitSaid = false;
    if (atExists && ::statvfs(at.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) {
        err = EROFS;
        if (!sandbox.unit.empty()) {
            causes.push_back(UnitReadOnlyCause(path, exists, sandbox, me, group));
            unitSaid = true;
        } else {
            causes.push_back("its file system is read-only here: remount it read-write (under a service unit, "
                             "add a ReadWritePaths=-" + path + " line to the unit and restart it)");
        }
    }
    if (atExists && !S_ISDIR(atSt.st_mode)) {
        causes.push_back(at + " is not a folder: move it away");
    } else if (atExists && !BitsAllow(at, atSt)) {
        if (at != path) {
            // The folder is made as it is: the one above it stays its owner's.
            if (!unitSaid || causes.back().find("mkdir") == std::string::npos)
                causes.push_back(at + " is owned by " + utils::UserName(atSt.st_uid) +
                                 ": make the folder for the server, which runs as " + me + " (" +
                                 MakeAs(path, me, group) + ")");
        } else if (atSt.st_uid != ::geteuid()) {
            causes.push_back("it is owned by " + utils::UserName(atSt.st_uid) + ", and the server runs as " + me +
                             ", which must be able to write in it (chown " + me + ":" + group + " " + Quoted(at) +
                             ")");
        } else {
            char mode[8];
            std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(atSt.st_mode & 07777));
            causes.push_back(std::string("its mode is ") + mode + " (chmod u+rwx " + Quoted(at) + ")");
        }
    }
    d.exists = exists;
    d.error = err;
    d.causes = causes;
    return d;
}

std::string Trimmed(const std::string& text) {
    const std::string::size_type b = text.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    return text.substr(b, text.find_last_not_of(" \t\r") - b + 1);
}

// A mount point of /proc/self/mountinfo, its octal escapes undone.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

void ReadUnitFile(const std::string& file, std::vector<std::string>* paths) {
    std::ifstream in(file);
    bool service = false;
    for (std::string line; std::getline(in, line);) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            service = line == "[Service]";
            continue;
        }
        const std::string key = "ReadWritePaths=";
        if (!service || line.compare(0, key.size(), key) != 0) continue;
        std::istringstream words(line.substr(key.size()));
        std::string word;
        bool any = false;
        while (words >> word) {
            any = true;
            while (!word.empty() && (word[0] == '-' || word[0] == '+')) word.erase(0, 1);
            while (word.size() > 1 && word.back() == '/') word.pop_back();
            if (!word.empty()) paths->push_back(word);
        }
        if (!any) paths->clear();
    }
}

}  // namespace

std::vector<std::string> UnitReadWritePaths(const std::string& unit, const std::vector<std::string>& unitDirs) {
    std::vector<std::string> paths;
    for (const std::string& dir : unitDirs) {
        struct stat st;
        if (::stat((dir + "/" + unit).c_str(), &st) == 0) {
            ReadUnitFile(dir + "/" + unit, &paths);
            break;
        }
    }
    // Drop-ins in the order systemd reads them: by name, a name in an
    // earlier folder hiding the same name in a later one.
    std::vector<std::pair<std::string, std::string>> dropIns;
    for (const std::string& dir : unitDirs) {
        DIR* d = ::opendir((dir + "/" + unit + ".d").c_str());
        if (!d) continue;
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() < 6 || name.compare(name.size() - 5, 5, ".conf") != 0) continue;
            if (std::none_of(dropIns.begin(), dropIns.end(), [&](const auto& p) { return p.first == name; }))
                dropIns.emplace_back(name, dir + "/" + unit + ".d/" + name);
        }
        ::closedir(d);
    }
    std::sort(dropIns.begin(), dropIns.end());
    for (const auto& p : dropIns) ReadUnitFile(p.second, &paths);
    return paths;
}

ServiceSandbox OwnServiceSandbox() {
    ServiceSandbox s;
    const char* invocation = std::getenv("INVOCATION_ID");
    if (!invocation || !*invocation) return s;
    std::ifstream cgroup("/proc/self/cgroup");
    for (std::string line; std::getline(cgroup, line);) {
        const std::string::size_type slash = line.find_last_of('/');
        const std::string last = slash == std::string::npos ? line : line.substr(slash + 1);
        if (last.size() > 8 && last.compare(last.size() - 8, 8, ".service") == 0) s.unit = last;
    }
    if (s.unit.empty()) return s;
    s.readWritePaths = UnitReadWritePaths(s.unit, {"/etc/systemd/system", "/run/systemd/system",
                                                   "/usr/local/lib/systemd/system", "/usr/lib/systemd/system",
                                                   "/lib/systemd/system"});
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point) s.mountPoints.push_back(Unescaped(point));
    }
    return s;
}

std::string FolderCause(const std::string& path, int makeError) {
    return FolderCause(path, makeError, OwnServiceSandbox());
}

std::string FolderCause(const std::string& path, int makeError, const ServiceSandbox& sandbox) {
    const Diagnosis d = Diagnose(path, makeError, sandbox);
    if (d.error == 0) return std::string();
    std::string text = (d.exists ? "cannot write in " : "cannot make ") + path + ": " + std::strerror(d.error);
    for (const std::string& c : d.causes) text += "; " + c;
    return text;
}

std::string FolderMend(const std::string& path) {
    const Diagnosis d = Diagnose(path, 0, OwnServiceSandbox());
    std::string text;
    for (const std::string& c : d.causes) text += (text.empty() ? "" : "; ") + c;
    return text;
}

int FolderError(const std::string& path) { return Diagnose(path, 0, ServiceSandbox()).error; }

}  // namespace cc_archive
