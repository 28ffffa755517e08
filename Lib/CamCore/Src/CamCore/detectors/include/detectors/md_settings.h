// The settings and start parameters of one camera's software motion
// detector, shared by the detectors and their manager in the event sources.
#pragma once

#include <cstdint>

#include <boost/function.hpp>
#include <memory>
#include <utils/entity_id.h>

namespace cc_stream {
class MediaReaderRaw;
}
class CMotionZoneManager;

namespace cc_sw_eventsrc {

struct SourceSettings {
    int32_t type = 0;     // 0 motion history (CMotionDetectorPlanarYUV_CV), 1 frame difference
    uint32_t level = 50;  // 0..100: 100 minus the sensitivity; higher is less sensitive
    bool recordEnabled = false;
    bool operator==(const SourceSettings& o) const {
        return type == o.type && level == o.level && recordEnabled == o.recordEnabled;
    }
    bool operator!=(const SourceSettings& o) const { return !(*this == o); }
};

struct MdSessionParams {
    utils::StreamId streamId;
    SourceSettings settings;
    std::shared_ptr<cc_stream::MediaReaderRaw> reader;
    CMotionZoneManager* zoneManager = nullptr;
    boost::function<void()> callback;
};

}  // namespace cc_sw_eventsrc
