// The camera event detectors' protocols as the built-in table registers them.
// A protocol whose detector is not built yet answers every request with null
// and says so once in the log.
#pragma once

#include "device_db/event.h"

namespace device_db {

#define DEVDB_EVENT_PROTOCOL(ns)                                                                 \
    namespace ns {                                                                               \
    class Protocol : public EventsOnlyProtocol {                                                 \
    public:                                                                                      \
        Protocol();                                                                              \
        boost::shared_ptr<event::Source> GetEventSource(const event::SourceSettings&) override; \
    };                                                                                           \
    }

DEVDB_EVENT_PROTOCOL(hikvision)
DEVDB_EVENT_PROTOCOL(dlink)
DEVDB_EVENT_PROTOCOL(event_3s)
DEVDB_EVENT_PROTOCOL(dahua)
DEVDB_EVENT_PROTOCOL(onvif)
DEVDB_EVENT_PROTOCOL(philips_ambda)
DEVDB_EVENT_PROTOCOL(smartcam)
DEVDB_EVENT_PROTOCOL(continuous)

#undef DEVDB_EVENT_PROTOCOL

}  // namespace device_db
