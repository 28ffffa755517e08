#include <atomic>

#include "device_db/event_detectors.h"
#include "device_db/logger.h"

#define DEVDB_EVENT_PLACEHOLDER(ns, ...)                                                              \
    namespace ns {                                                                                    \
    Protocol::Protocol() : EventsOnlyProtocol({__VA_ARGS__}) {}                                       \
    boost::shared_ptr<event::Source> Protocol::GetEventSource(const event::SourceSettings&) {         \
        static std::atomic<bool> said{false};                                                         \
        if (!said.exchange(true))                                                                     \
            DEVDB_LOG_WARNING(#ns) << "GetEventSource: no detector is built for this protocol; its sources stay empty"; \
        return {};                                                                                    \
    }                                                                                                 \
    }

namespace device_db {

DEVDB_EVENT_PLACEHOLDER(onvif, "onvif")
DEVDB_EVENT_PLACEHOLDER(philips_ambda, "philips-amba", "ambarella")
DEVDB_EVENT_PLACEHOLDER(smartcam, "smartcam")

}  // namespace device_db
