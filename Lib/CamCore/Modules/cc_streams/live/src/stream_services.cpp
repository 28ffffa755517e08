#include "cc_streams/stream_services.h"

#include <mutex>

namespace cc_stream {

namespace {
std::mutex g_lock;
StreamServices& Services() {
    static StreamServices s;
    return s;
}
}  // namespace

void SetStreamServices(const StreamServices& services) {
    std::lock_guard<std::mutex> lock(g_lock);
    Services() = services;
}

StreamServices GetStreamServices() {
    std::lock_guard<std::mutex> lock(g_lock);
    return Services();
}

}  // namespace cc_stream
