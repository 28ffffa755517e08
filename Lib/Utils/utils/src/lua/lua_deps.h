// What the binding takes from the utility core.
#pragma once

#include <string>

#if __has_include(<utils/system.h>)
#include <utils/system.h>
#else  // TEMP until the utility core's process helpers land
#include <unistd.h>
namespace utils {
inline std::string GetProgramExeDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "./";
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/') + 1);
}
}  // namespace utils
#endif

#if __has_include(<utils/file.h>)
#include <utils/file.h>
#else  // TEMP until the utility core's file helpers land
#include <fstream>
namespace utils {
inline bool WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << data;
    return static_cast<bool>(out.flush());
}
}  // namespace utils
#endif
