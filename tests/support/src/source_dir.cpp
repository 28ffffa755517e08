// The only source compiled with the checkout's and the build folder's paths:
// every other one compiles the same wherever they lie, so the compiler cache
// serves it.
// Without the path the header's fallback would have SourceDir call itself.
#ifndef KVTEST_SOURCE_DIR
#error "compile with KVTEST_SOURCE_DIR set to the source folder"
#endif
#ifndef KVTEST_BUILD_DIR
#error "compile with KVTEST_BUILD_DIR set to the build folder"
#endif
#include <deque>
#include <mutex>
#include <string>
#include "kvtest/kvtest.h"

namespace kvtest {

std::string SourceDir() { return KVTEST_SOURCE_DIR; }

const char* Built(const char* relative) {
    // Kept for the program's life: callers hold the text as a plain pointer.
    static std::mutex mutex;
    static std::deque<std::string> paths;
    std::string path = KVTEST_BUILD_DIR;
    if (std::string(relative) != "" && std::string(relative) != ".") path += std::string("/") + relative;
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& p : paths)
        if (p == path) return p.c_str();
    return paths.emplace_back(std::move(path)).c_str();
}

}  // namespace kvtest
