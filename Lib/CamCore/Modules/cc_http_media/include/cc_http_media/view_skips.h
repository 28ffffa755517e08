// The pictures one view left out (a live view's shared source, one viewer of
// it, a playback), by reason: the view's own figure, said in the line that
// ends the view, never added to the camera's counts. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace cc_http_backend {

class ViewSkips {
public:
    void Count(uint64_t count, const std::string& why);
    uint64_t Total() const;
    // "no picture left out", or "12 pictures left out (why: 10; other: 2)".
    std::string Text() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, uint64_t> byReason_;
    uint64_t total_ = 0;
};

}  // namespace cc_http_backend
