#include "device_db/service.h"

#include "device_db/event.h"
#include "device_db/media.h"

namespace device_db {

boost::shared_ptr<Service> MediaOnlyProtocol::GetService(const ServiceSettings& settings) {
    if (settings.GetServiceType() != "media") return {};
    return GetMediaSource(dynamic_cast<const media::SourceSettings&>(settings));
}

boost::shared_ptr<Service> EventsOnlyProtocol::GetService(const ServiceSettings& settings) {
    if (settings.GetServiceType() != "events") return {};
    return GetEventSource(dynamic_cast<const event::SourceSettings&>(settings));
}

}  // namespace device_db
