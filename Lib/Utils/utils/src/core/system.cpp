#include "utils/system.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <vector>

#include <malloc.h>
#include <grp.h>
#include <pwd.h>
#include <termios.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "utils/async_task.h"
#include "utils/file.h"

namespace utils {

std::string GetProgramExeFullPath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf));
    // A path that fills the buffer may have been cut: report none.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(buf)) return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

std::string GetProgramExeDir() {
    const std::string path = GetProgramExeFullPath();
    const size_t pos = GetFilename(path);
    return pos == std::string::npos ? path : path.substr(0, pos);
}

std::string GetProgramResourceDir() {
    const std::string exeDir = GetProgramExeDir();
    const std::string beside = JoinPath(exeDir, "Resources");
    const std::string installed = JoinPath(exeDir, "../share/koravel-server/Resources");
    Status st{};
    const bool useInstalled =
        !GetStatus(beside, &st) && GetStatus(installed, &st) && st.type == Status::kDirectory;
    return useInstalled ? installed : beside;
}

std::string GetHomeDirectory() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::vector<char> buf(static_cast<size_t>(size));
    struct passwd pw;
    struct passwd* result = nullptr;
    for (;;) {
        const int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || !result || !result->pw_dir) return std::string();
        return result->pw_dir;
    }
}

namespace {

// Calls lookup(buffer, size) with a buffer that grows while the answer is
// ERANGE; the name it gives, or fallback.
template <class Lookup>
std::string NameFromDatabase(long sizeHint, const Lookup& lookup, const std::string& fallback) {
    std::vector<char> buf(static_cast<size_t>(sizeHint > 0 ? sizeHint : 16384));
    for (;;) {
        const char* name = nullptr;
        const int rc = lookup(buf.data(), buf.size(), &name);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        return rc == 0 && name ? std::string(name) : fallback;
    }
}

}  // namespace

std::string UserName(unsigned uid) {
    return NameFromDatabase(::sysconf(_SC_GETPW_R_SIZE_MAX), [uid](char* buf, size_t size, const char** name) {
        struct passwd pw;
        struct passwd* result = nullptr;
        const int rc = ::getpwuid_r(static_cast<uid_t>(uid), &pw, buf, size, &result);
        if (rc == 0 && result) *name = result->pw_name;
        return rc;
    }, std::to_string(uid));
}

std::string GroupName(unsigned gid) {
    return NameFromDatabase(::sysconf(_SC_GETGR_R_SIZE_MAX), [gid](char* buf, size_t size, const char** name) {
        struct group gr;
        struct group* result = nullptr;
        const int rc = ::getgrgid_r(static_cast<gid_t>(gid), &gr, buf, size, &result);
        if (rc == 0 && result) *name = result->gr_name;
        return rc;
    }, std::to_string(gid));
}

int GetProcessId() { return static_cast<int>(::getpid()); }

void ReleaseFreeMemory() { ::malloc_trim(0); }

boost::shared_ptr<AsyncTimerCtl> StartFreeMemoryRelease(unsigned periodMs) {
    return StartAsyncTimer(periodMs, periodMs, [](unsigned*) {
        ReleaseFreeMemory();
        return true;
    });
}

int GetMaxOpenFdNumber() {
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 1024;
    if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > static_cast<rlim_t>(INT_MAX)) return INT_MAX;
    return static_cast<int>(rl.rlim_cur);
}

bool SetMaxOpenFdNumber(int count) {
    if (count < 0) return false;
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
    rl.rlim_cur = static_cast<rlim_t>(count);
    return ::setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

bool GetEnv(const std::string& name, std::string* value) {
    const char* v = ::getenv(name.c_str());
    if (!v) return false;
    *value = v;
    return true;
}

void InitEnvIfNotSetOrEmpty(const std::string& name, const std::string& value) {
    if (name.empty() || value.empty()) return;
    const char* v = ::getenv(name.c_str());
    if (!v || !*v) SetEnv(name, value);
}

std::string GetMacAddress(const std::string& interfaceName) {
    // An interface name is one path component of /sys/class/net.
    if (interfaceName.empty() || interfaceName.size() > 64 || interfaceName == "." || interfaceName == ".." ||
        interfaceName.find('/') != std::string::npos || interfaceName.find('\0') != std::string::npos)
        return std::string();
    std::string text;
    if (!ReadFile("/sys/class/net/" + interfaceName + "/address", &text)) return std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    // xx:xx:xx:xx:xx:xx, hex digits only; an all-zero address (loopback) is none.
    if (text.size() != 17) return std::string();
    bool zero = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':') return std::string();
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::string();
        } else if (c != '0') {
            zero = false;
        }
    }
    return zero ? std::string() : text;
}

std::string PromptForPasswordFromStdin(bool showAsterisks) {
    struct termios saved;
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    // The saved settings come back however the function is left.
    struct Restore {
        bool on;
        struct termios settings;
        ~Restore() {
            if (on) ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
        }
    } restore{terminal, saved};
    std::string text;
    bool accepted = false;
    for (;;) {
        if (terminal) {
            struct termios raw = saved;
            raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        }
        const int c = std::getchar();
        if (c == EOF || c == 4) break;
        if (c == '\n' || c == '\r') {
            accepted = true;
            break;
        }
        if (c == 8 || c == 127) {
            if (!text.empty()) {
                text.pop_back();
                if (showAsterisks) std::fputs("\b \b", stdout), std::fflush(stdout);
            }
            continue;
        }
        text.push_back(static_cast<char>(c));
        if (showAsterisks) std::fputc('*', stdout), std::fflush(stdout);
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::clearerr(stdin);
    return accepted ? text : std::string();
}

std::string PromptForPasswordFromStdinDefault() { return PromptForPasswordFromStdin(false); }

bool GetDiskSpaceInfo(const std::string& path, int64_t* total, int64_t* available, int64_t* free) {
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) != 0) return false;
    const int64_t fragment = static_cast<int64_t>(st.f_frsize);
    if (total) *total = fragment * static_cast<int64_t>(st.f_blocks);
    if (available) *available = fragment * static_cast<int64_t>(st.f_bavail);
    if (free) *free = fragment * static_cast<int64_t>(st.f_bfree);
    return true;
}

std::string GetCurrentDir() {
    char buf[1024];
    if (!::getcwd(buf, sizeof(buf))) return std::string();
    return buf;
}

bool SetCurrentDir(const std::string& path) { return ::chdir(path.c_str()) == 0; }

namespace {
std::string& WorkDirectoryRecord() {
    static std::string dir;
    return dir;
}
}  // namespace

void SetWorkDirectory(const std::string& path) { WorkDirectoryRecord() = path; }
std::string GetWorkDirectory() { return WorkDirectoryRecord(); }

char GetPathSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

}  // namespace utils
