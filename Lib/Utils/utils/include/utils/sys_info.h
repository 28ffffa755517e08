// The host's operating system and the build's processor architecture.
#pragma once

#include <string>

namespace utils {
namespace os {

struct OperationSystemVersion {
    enum Type { kUnknown = 0, kWindows = 1, kMacOs = 2, kLinux = 3 };
    int type = kUnknown;
    int major = 0;
    int minor = 0;
    int patch = 0;

    // The running system: on Linux type 3 with VERSION_ID of /etc/os-release.
    static OperationSystemVersion current();
    static int currentType();
    // Family name: "Mac OS", "Mac OS X", "OS X", "macOS", "Windows", "Linux";
    // empty for an unknown type.
    std::string name() const;
};

struct SysInfo {
    std::string name = "unknown";           // display name with version
    std::string type = "unknown";           // short identifier ("debian")
    std::string version = "unknown";        // "12", "22.04", "10.15"
    std::string arch = "unknown";           // build architecture
    std::string kernelName = "unknown";     // lower case ("linux")
    std::string kernelRelease = "unknown";  // uname release
};

// "x86_64", "arm64" ...: what the build targets, not the machine.
std::string BuildArchitecture();
// Never fails: what cannot be found stays "unknown".
SysInfo GetSystemInfo();

}  // namespace os
}  // namespace utils
