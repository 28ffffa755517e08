#include "cc_http_media/view_skips.h"

namespace cc_http_backend {

void ViewSkips::Count(uint64_t count, const std::string& why) {
    if (count == 0) return;
    std::lock_guard<std::mutex> l(lock_);
    byReason_[why] += count;
    total_ += count;
}

uint64_t ViewSkips::Total() const {
    std::lock_guard<std::mutex> l(lock_);
    return total_;
}

std::string ViewSkips::Text() const {
    std::lock_guard<std::mutex> l(lock_);
    if (total_ == 0) return "no picture left out";
    std::string text = std::to_string(total_) + (total_ == 1 ? " picture" : " pictures") + " left out (";
    const char* sep = "";
    for (const auto& r : byReason_) {
        text += sep + r.first + ": " + std::to_string(r.second);
        sep = "; ";
    }
    return text + ")";
}

}  // namespace cc_http_backend
