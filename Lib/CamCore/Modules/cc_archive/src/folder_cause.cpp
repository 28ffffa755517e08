#include "cc_archive/folder_cause.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

Diagnosis Diagnose(const std::string& path, int makeError) {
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
    std::vector<std::string> causes;
    struct statvfs vfs;
    if (atExists && ::statvfs(at.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) {
        err = EROFS;
        causes.push_back("its file system is read-only here: remount it read-write (under the service unit, add a "
                         "ReadWritePaths=" + at + " line to the unit)");
    }
    if (atExists && !S_ISDIR(atSt.st_mode)) {
        causes.push_back(at + " is not a folder: move it away");
    } else if (atExists && !BitsAllow(at, atSt)) {
        const std::string me = utils::UserName(::geteuid());
        if (atSt.st_uid != ::geteuid()) {
            causes.push_back((at == path ? std::string("it") : at) + " is owned by " + utils::UserName(atSt.st_uid) +
                             ", and the server runs as " + me + ", which must be able to write in it (chown " + me +
                             ":" + utils::GroupName(::getegid()) + " '" + at + "')");
        } else {
            char mode[8];
            std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(atSt.st_mode & 07777));
            causes.push_back((at == path ? std::string("its") : at + "'s") + " mode is " + mode + " (chmod u+rwx '" +
                             at + "')");
        }
    }
    d.exists = exists;
    d.error = err;
    d.causes = causes;
    return d;
}

}  // namespace

std::string FolderCause(const std::string& path, int makeError) {
    const Diagnosis d = Diagnose(path, makeError);
    if (d.error == 0) return std::string();
    std::string text = (d.exists ? "cannot write in " : "cannot make ") + path + ": " + std::strerror(d.error);
    for (const std::string& c : d.causes) text += "; " + c;
    return text;
}

int FolderError(const std::string& path) { return Diagnose(path, 0).error; }

}  // namespace cc_archive
