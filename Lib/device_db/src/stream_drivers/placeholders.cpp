#include <atomic>

#include "device_db/logger.h"
#include "device_db/stream_drivers.h"

namespace {

void SayNotBuiltOnce(std::atomic<bool>& said, const char* module) {
    if (!said.exchange(true))
        DEVDB_LOG_WARNING(module) << "GetService: no driver is built for this protocol; its sources stay empty";
}

}  // namespace

#define DEVDB_MEDIA_PLACEHOLDER(ns, ...)                                                           \
    namespace ns {                                                                                 \
    Protocol::Protocol() : device_db::MediaOnlyProtocol({__VA_ARGS__}) {}                          \
    boost::shared_ptr<device_db::media::Source> Protocol::GetMediaSource(                          \
        const device_db::media::SourceSettings&) {                                                 \
        static std::atomic<bool> said{false};                                                      \
        SayNotBuiltOnce(said, #ns);                                                                \
        return {};                                                                                 \
    }                                                                                              \
    }

DEVDB_MEDIA_PLACEHOLDER(mjpeg, "jpeg", "http", "mjpeg", "http-mjpg", "http-mjpeg", "mjpeg-multipart")
DEVDB_MEDIA_PLACEHOLDER(smt, "smt")
DEVDB_MEDIA_PLACEHOLDER(http_flv, "http-flv", "https-flv")
DEVDB_MEDIA_PLACEHOLDER(microdigital, "microdigital")
