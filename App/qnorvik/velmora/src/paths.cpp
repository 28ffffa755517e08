#include "velmora/paths.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sys/time.h>

#include "utils/file.h"
#include "utils/logging.h"
#include "utils/system.h"
#include "utils/url.h"

namespace velmora {

std::string GetExeDirectory() {
    std::string dir = utils::GetProgramExeDir();
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string GetFileInExeDirectory(const std::string& name) { return GetExeDirectory() + "/" + name; }

std::string GetWorkDirectory() {
    std::string base;
    if (!utils::GetEnv("XDG_DATA_HOME", &base) || base.empty() || base[0] != '/') {
        std::string home;
        if (!utils::GetEnv("HOME", &home) || home.empty()) home = utils::GetHomeDirectory();
        base = home + "/.local/share";
    }
    return base + "/KoravelServer";
}

const char* const kWorkDirectoryHelp =
    "The work directory, which holds camcored.config, the log and the archive, is the\n"
    "folder KoravelServer in the folder the environment variable XDG_DATA_HOME names\n"
    "(~/.local/share/KoravelServer when it is not set)";

std::string GetFileInWorkDirectory(const std::string& name) { return GetWorkDirectory() + "/" + name; }
std::string GetDiskResourceDirectory() { return GetExeDirectory() + "/share"; }
std::string GetFileInDiskResourceDirectory(const std::string& name) { return GetDiskResourceDirectory() + "/" + name; }
std::string GetCaBundleLocation() { return GetFileInDiskResourceDirectory("cacert.pem"); }
std::string GetConfigFile() { return GetFileInWorkDirectory("camcored.config"); }
std::string GetMainSettingsFile() { return GetFileInWorkDirectory("KoravelServer.ini"); }

namespace {
// Where the program was started; set once, before any thread starts.
std::string g_startDirectory;
// The open-file soft limit the program was started with; -1: unknown.
long long g_filesAtStart = -1;

std::string LimitText(rlim_t value) { return value == RLIM_INFINITY ? "unlimited" : std::to_string(value); }

// A server with hundreds of cameras, their archives and its viewers needs
// thousands of descriptors; the 1024 that a service gets by default ran out.
void RaiseOpenFileLimit() {
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
    static bool seen = false;  // the limit the program started with, not one raised before
    if (!seen) g_filesAtStart = rl.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long long>(rl.rlim_cur);
    seen = true;
    if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= rl.rlim_max) return;
    struct rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
    // An unlimited hard limit is more than the kernel takes for a soft one.
    raised.rlim_cur = static_cast<rlim_t>(1) << 20;
    if (raised.rlim_cur > rl.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
    if (rl.rlim_cur < 1024 && !utils::SetMaxOpenFdNumber(1024))
        UTILS_LOG_WARNING("velmora") << "Failed to set MaxOpenFdNumber!";
}
}  // namespace

std::string DescribeOpenFileLimit() {
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return std::string("open files: the limit is unknown: ") + std::strerror(errno);
    std::string text = "open files: up to " + LimitText(rl.rlim_cur);
    if (g_filesAtStart >= 0 && static_cast<rlim_t>(g_filesAtStart) != rl.rlim_cur)
        text += " (raised from " + std::to_string(g_filesAtStart) + " at the start; hard limit " + LimitText(rl.rlim_max) + ")";
    else
        text += " (hard limit " + LimitText(rl.rlim_max) + ")";
    return text;
}

std::string FromStartDirectory(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '~') return path;
    const std::string from = g_startDirectory.empty() ? utils::GetCurrentDir() : g_startDirectory;
    return from.empty() ? path : utils::JoinPath(from, path);
}

bool SetupWorkDirectory(std::string* error) {
    if (g_startDirectory.empty()) g_startDirectory = utils::GetCurrentDir();
    RaiseOpenFileLimit();
    const std::string dir = GetWorkDirectory();
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = dir.find('/', pos + 1);
        const std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) break;
    }
    utils::Status st;
    if (!utils::GetStatus(dir, &st) || st.type != utils::Status::kDirectory) {
        if (error) *error = "cannot make the work directory `" + dir + "': " + std::strerror(errno);
        return false;
    }
    if (!utils::SetCurrentDir(dir)) {
        if (error) *error = "cannot change into the work directory `" + dir + "': " + std::strerror(errno);
        return false;
    }
    utils::SetWorkDirectory(dir);
    return true;
}

void ConfigureCaBundleLocation() {
    const std::string bundle = GetCaBundleLocation();
    std::ifstream in(bundle);
    if (!in.is_open()) return;
    std::string current;
    if (!utils::GetEnv("KORAVEL_OPENSSL_CA_FILE", &current) || current.empty())
        utils::SetEnv("KORAVEL_OPENSSL_CA_FILE", bundle);
}

std::string BackupFileUnique(const std::string& path, bool move) {
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    struct tm t;
    ::localtime_r(&tv.tv_sec, &t);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), ".%04d%02d%02d%02d%02d%02d%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
    const std::string target = path + stamp;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) return std::string();  // never overwrite an earlier backup
    if (move) return utils::RenameFile(path, target) ? target : std::string();
    std::string data;
    return utils::ReadFile(path, &data) && utils::WriteFile(target, data) ? target : std::string();
}

std::string ConvertToPreviewUrl(const std::string& url) {
    utils::Url u;
    if (!u.Parse(url, false)) return url;
    std::string user, password;
    utils::ParseUrlEscapedUserInfo(u.UserInfo(), &user, &password);
    std::string masked = u.ToString();
    if (!u.UserInfo().empty()) masked = utils::ModifyUrlUserInfo(u, user, std::string(password.size(), '*'));
    return utils::UrlUnescape(masked);
}

bool IsSupportedTimezoneFix(const utils::Url& url) {
    const std::string s = url.Scheme();
    return s == "isapi" || s == "onvif";
}

}  // namespace velmora

namespace utils {

bool CheckFilePermission(const std::string& path, unsigned short mode) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        UTILS_LOG_ERROR("utils::File") << "CheckFilePermissionSecurity: failed to get permission, error="
                                       << std::strerror(errno) << ", file=`" << path << "'";
        return false;
    }
    return (st.st_mode & 0777) == mode;
}

bool SetFilePermission(const std::string& path, unsigned short mode) {
    if (CheckFilePermission(path, mode)) return true;
    if (::chmod(path.c_str(), 0600) == 0) return true;
    UTILS_LOG_ERROR("utils::File") << "SetFilePermissionSecurity: failed to set permission security, error="
                                   << std::strerror(errno) << ", file=`" << path << "'";
    return false;
}

}  // namespace utils
