#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <kvtest/kvtest.h>

#include "cc_archive/folder_cause.h"

namespace {

struct Case {
    const char* what;
    bool readOnly;      // the folder's mount is read-only (as under a unit's sandbox)
    const char* folder;  // asked about, under the mount
    unsigned owner;     // of the mount's top folder
    std::string expected;  // with @ for the mount's path
    // Under a service unit: its ReadWritePaths= folder (with @), whether that
    // line took effect (a mount point there), and whether the folder asked
    // about was made before the mount turned read-only.
    const char* listed = nullptr;
    bool service = false;
    bool applied = false;
    bool made = false;
};

std::string Expand(std::string text, const std::string& at) {
    for (std::string::size_type i; (i = text.find('@')) != std::string::npos;) text.replace(i, 1, at);
    return text;
}

// The cause as a service user (nobody) sees it, in a child with a mount
// namespace of its own, so that the mounts it makes never reach the machine.
std::string CauseInSandbox(const Case& c, const std::string& mountPoint) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string out;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0 ||
            ::chown(mountPoint.c_str(), c.owner, c.owner) != 0) {
            out = std::string("sandbox failed: ") + std::strerror(errno);
        } else if (c.made && (::mkdir((mountPoint + c.folder).c_str(), 0755) != 0 ||
                              ::chown((mountPoint + c.folder).c_str(), 65534, 65534) != 0)) {
            out = std::string("mkdir failed: ") + std::strerror(errno);
        } else if (c.readOnly && (::mount(mountPoint.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                                  ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                          nullptr) != 0)) {
            out = std::string("read-only bind failed: ") + std::strerror(errno);
        } else if (::setegid(65534) != 0 || ::seteuid(65534) != 0) {
            out = "setuid failed";
        } else {
            cc_archive::ServiceSandbox sandbox;
            if (c.service) sandbox.unit = "koravel-server.service";
            if (c.listed) sandbox.readWritePaths.push_back(Expand(c.listed, mountPoint));
            if (c.applied) sandbox.mountPoints.push_back(Expand(c.listed, mountPoint));
            out = cc_archive::FolderCause(mountPoint + c.folder, 0, sandbox);
        }
        ssize_t w = ::write(fds[1], out.data(), out.size());
        ::_exit(w == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof(buf))) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return got;
}

}  // namespace

// Every cause that applies comes in one text, each with its mend, the
// read-only mount first (whose access check reports the permission bits
// before the mount); a missing folder is judged by the folder it is made in.
TEST(FolderCause, GivenAFolderARemoteUserCannotWrite_ThenEveryCauseAndItsMendAreNamed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the cases are folders of root and of nobody, seen as nobody";
    kvtest::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // nobody may reach the mount
    const std::string at = dir.file("mnt");
    ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
    const auto ro = [](const std::string& folder) {
        return "its file system is read-only here: remount it read-write (under a service unit, add a "
               "ReadWritePaths=-" + folder + " line to the unit and restart it)";
    };
    const std::string chown = "is owned by root, and the server runs as nobody, which must be able to write in it "
                              "(chown nobody:nogroup '@')";
    const std::string make = "mkdir -p '@/video' && chown nobody:nogroup '@/video'";
    const std::string restart = "systemctl restart koravel-server.service";
    const std::string dropped = "the unit's ReadWritePaths=-@/video took no effect, since @/video was not there "
                                "when the service started";
    Case cases[] = {
        {"read-only and root's", true, "", 0, "cannot write in @: Read-only file system; " + ro("@") + "; it " + chown},
        {"read-only, missing", true, "/archive", 65534, "cannot make @/archive: Read-only file system; " + ro("@/archive")},
        {"read-only, missing, root's", true, "/a/b", 0,
         "cannot make @/a/b: Read-only file system; " + ro("@/a/b") +
             "; @ is owned by root: make the folder for the server, which runs as nobody (mkdir -p '@/a/b' && "
             "chown nobody:nogroup '@/a/b')"},
        {"root's", false, "", 0, "cannot write in @: Permission denied; it " + chown},
        {"missing, its own", false, "/archive", 65534, "cannot make @/archive: No such file or directory"},
        {"its own", false, "", 65534, ""},
        // Under the unit: its own lines say what to do, never to open or
        // give away the folder above.
        {"unit, listed, missing at start", true, "/video", 0,
         "cannot make @/video: Read-only file system; " + dropped + "; make it (" + make + "); then " + restart +
             " (the folder stays read-only until the service restarts)",
         "@/video", true},
        {"unit, listed, made since", true, "/video", 0,
         "cannot write in @/video: Read-only file system; " + dropped + "; then " + restart +
             " (the folder stays read-only until the service restarts)",
         "@/video", true, false, true},
        {"unit, listed and applied, a read-only disk", true, "/video", 65534,
         "cannot write in @/video: Read-only file system; its file system is read-only: remount it read-write "
         "(mount -o remount,rw), then " + restart + " (the service's own view of the disk stays read-only until it "
         "restarts)",
         "@/video", true, true, true},
        {"unit, not listed", true, "/video", 0,
         "cannot make @/video: Read-only file system; the service unit koravel-server.service lets the server "
         "write only in the folders of its ReadWritePaths= lines: add ReadWritePaths=-@/video in a drop-in, make "
         "the folder (" + make + "), then systemctl daemon-reload && " + restart,
         nullptr, true},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.expected, at), CauseInSandbox(c, at)) << c.what;
}

// The unit's lines as systemd reads them: its file in the first unit folder
// that has it, then its drop-ins by name, an empty line clearing the list.
TEST(FolderCause, GivenAUnitAndItsDropIns_ThenTheirReadWritePathsAreTheFoldersOfItsLines) {
    kvtest::TempDir dir;
    const std::string etc = dir.file("etc"), lib = dir.file("lib");
    for (const std::string& d : {etc, lib, lib + "/k.service.d", etc + "/k.service.d"})
        ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    kvtest::WriteFile(lib + "/k.service", "[Unit]\nReadWritePaths=/not/service\n[Service]\n"
                                          "ReadWritePaths=/var/lib/K\n# ReadWritePaths=/commented\n");
    kvtest::WriteFile(lib + "/k.service.d/b.conf", "[Service]\nReadWritePaths=-/srv/video/ +/media/b\n");
    kvtest::WriteFile(lib + "/k.service.d/a.conf", "[Service]\nReadWritePaths=/hidden\n");
    kvtest::WriteFile(etc + "/k.service.d/a.conf", "[Service]\nReadWritePaths=/srv/a\n");
    EXPECT_EQ(cc_archive::UnitReadWritePaths("k.service", {etc, lib}),
              (std::vector<std::string>{"/var/lib/K", "/srv/a", "/srv/video", "/media/b"}));
    kvtest::WriteFile(etc + "/k.service.d/c.conf", "[Service]\nReadWritePaths=\nReadWritePaths=/only\n");
    EXPECT_EQ(cc_archive::UnitReadWritePaths("k.service", {etc, lib}), (std::vector<std::string>{"/only"}));
    EXPECT_TRUE(cc_archive::UnitReadWritePaths("none.service", {etc, lib}).empty());
}
