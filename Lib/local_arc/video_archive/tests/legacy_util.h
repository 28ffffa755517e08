// Helpers of the legacy archive tests: settings, frames with known payloads,
// reading a fragment back, and waits with a deadline.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kvtest/kvtest.h>

#include "video_archive/rec_store.h"

namespace legacy_test {

const int32_t kSrc = 0x10001;
const int64_t kT0 = 1700000000000LL;

// Archive in root; no size or time limit, 1 MiB event log, no disk watch.
inline RecStoreSettings Settings(const std::string& root) {
    return RecStoreSettings(root, "", "", 1000, 1, 0, 1, 0, 0, 1, -1, false, 0, 300000, nullptr);
}

inline bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::string Payload(int i, size_t size = 100) {
    std::string s(size, '\0');
    for (size_t k = 0; k < size; ++k) s[k] = static_cast<char>((i * 31 + static_cast<int>(k)) & 0xff);
    return s;
}

inline int Push(RecStore& store, int64_t time, bool key, const std::string& payload, int32_t src = kSrc,
                int32_t quality = 0) {
    DataFramePacket p;
    p.data = reinterpret_cast<unsigned char*>(const_cast<char*>(payload.data()));
    p.size = static_cast<int32_t>(payload.size());
    p.type = 0;
    p.time = time;
    p.key = key ? 1 : 0;
    return store.PushFrame(src, quality, &p, 1);
}

inline int Begin(RecStore& store, int32_t src = kSrc, int32_t quality = 0) {
    VideoFragmentSettings s{640, 480, 1, -1, 0, 0};
    return store.BeginFragment(src, quality, 1, &s);
}

struct ReadFrame {
    std::string video;  // the video record's payload
    int64_t time;
    bool key;
};

// Reads the fragment on from where it stands; meta-info frames are left out.
inline std::vector<ReadFrame> ReadAll(VideoFragment& f) {
    std::vector<ReadFrame> out;
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        MultistreamDataFramePacket m{buffer.data(), static_cast<int32_t>(buffer.size()), 0, 0, 0};
        if (f.GetNextFrame(&m) != 0) break;
        DataFramePacket slot;
        slot.type = 0;
        if (RecStoreParseMultistreamDataFramePacket(m, &slot, 1) != 0 || !slot.data) continue;
        out.push_back(ReadFrame{std::string(reinterpret_cast<char*>(slot.data), static_cast<size_t>(slot.size)),
                                static_cast<int64_t>(m.time), m.key != 0});
    }
    return out;
}

// Destroys a list when the test leaves the scope.
struct ListGuard {
    VideoFragmentList* list = nullptr;
    ~ListGuard() {
        if (list) list->Destroy();
    }
};

inline int Count(RecStore& store, int64_t begin, int64_t end, unsigned flags = 0, int32_t src = kSrc) {
    ListGuard g;
    if (store.Search(src, 0, begin, end, flags, &g.list) != 0) return -1;
    return g.list->GetItemCount();
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

inline int RunShell(const std::string& command) { return std::system(command.c_str()); }

}  // namespace legacy_test
