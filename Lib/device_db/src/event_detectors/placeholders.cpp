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

DEVDB_EVENT_PLACEHOLDER(hikvision, "isapi", "hikvision")
DEVDB_EVENT_PLACEHOLDER(dlink, "dlink")
DEVDB_EVENT_PLACEHOLDER(event_3s, "3S")
DEVDB_EVENT_PLACEHOLDER(dahua, "dahua", "dh")

}  // namespace device_db
