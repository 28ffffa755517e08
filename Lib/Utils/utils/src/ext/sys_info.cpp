#include "utils/sys_info.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "utils/int_to_string.h"
#include "utils/string_utils.h"

namespace utils {
namespace os {

namespace {

// KEY=value lines of /etc/os-release, quotes removed.
std::map<std::string, std::string> SysReadOsRelease() {
    std::map<std::string, std::string> out;
    std::ifstream in("/etc/os-release");
    if (!in) in.open("/usr/lib/os-release");
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos || line[0] == '#') continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        out[line.substr(0, eq)] = value;
    }
    return out;
}

}  // namespace

OperationSystemVersion OperationSystemVersion::current() {
    OperationSystemVersion v;
    v.type = kLinux;
    auto rel = SysReadOsRelease();
    auto it = rel.find("VERSION_ID");
    if (it != rel.end()) {
        const char* p = it->second.c_str();
        char* end = nullptr;
        v.major = static_cast<int>(std::strtol(p, &end, 10));
        if (end && *end == '.') {
            v.minor = static_cast<int>(std::strtol(end + 1, &end, 10));
            if (end && *end == '.') v.patch = static_cast<int>(std::strtol(end + 1, &end, 10));
        }
    }
    return v;
}

int OperationSystemVersion::currentType() { return kLinux; }

std::string OperationSystemVersion::name() const {
    switch (type) {
    case kMacOs:
        if (major <= 9) return "Mac OS";
        if (major == 10) {
            if (minor <= 7) return "Mac OS X";
            if (minor <= 11) return "OS X";
        }
        return "macOS";
    case kWindows: return "Windows";
    case kLinux: return "Linux";
    default: return std::string();
    }
}

std::string BuildArchitecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "i386";
#else
    return "unknown";
#endif
}

SysInfo GetSystemInfo() {
    SysInfo info;
    auto rel = SysReadOsRelease();
    OperationSystemVersion v = OperationSystemVersion::current();
    if (rel.count("ID")) info.type = rel["ID"];
    if (rel.count("VERSION_ID"))
        info.version = rel["VERSION_ID"];
    else if (v.major || v.minor)
        info.version = IntToString(v.major) + "." + IntToString(v.minor);
    if (rel.count("PRETTY_NAME") && !rel["PRETTY_NAME"].empty())
        info.name = rel["PRETTY_NAME"];
    else if (rel.count("NAME"))
        info.name = rel["NAME"] + (info.version != "unknown" ? " " + info.version : std::string());
    info.arch = BuildArchitecture();
    struct utsname u;
    if (uname(&u) == 0) {
        info.kernelName = ToLower(u.sysname);
        info.kernelRelease = u.release;
    }
    return info;
}

}  // namespace os
}  // namespace utils
