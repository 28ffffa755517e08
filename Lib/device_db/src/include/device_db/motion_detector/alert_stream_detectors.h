// The vendor detectors built on the alert-stream base: ISAPI (Hikvision),
// Dahua (event and snapshot attach streams), D-Link and 3S (status lines).
// Each is an event source made from the source URL's scheme, credentials,
// host and port; see http_motion_detector.h for threads and repeats.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "device_db/event.h"
#include "device_db/motion_detector/http_motion_detector.h"

namespace device_db {
namespace motion_detector {

class IsapiMotionDetector : public event::Source {
public:
    // Throws utils::UrlParserError for a source URL that does not parse.
    explicit IsapiMotionDetector(const event::SourceSettings& settings);
    ~IsapiMotionDetector() override;
    void Start(const boost::function<void(event::Event&)>& sink) override;
    void Stop() override;

private:
    std::unique_ptr<BaseHttpMotionDetector> base_;
};

class DahuaMotionDetector : public event::Source {
public:
    // Throws utils::UrlParserError for a source URL that does not parse.
    explicit DahuaMotionDetector(const event::SourceSettings& settings);
    ~DahuaMotionDetector() override;
    void Start(const boost::function<void(event::Event&)>& sink) override;
    void Stop() override;

private:
    std::unique_ptr<BaseHttpMotionDetector> base_;
};

// Wraps an analytics event JSON as the data of an event: {"subtype": ...,
// "event_data": event} (event is left null); returns the event's "ts", or
// the local time when it has none.
int64_t ConvertToCloudFmt(Json::Value& event, Json::Value& out);

namespace json_event {
class BaseJsonEvent;
}
// Moves a finished analytics event out for sending: its "type", channel
// and cloud-format data; the event is cleared. Returns the event time.
int64_t TakeCloudFmtEvent(json_event::BaseJsonEvent& event, std::string* type, std::string* channel,
                          Json::Value* data);

// The prototype demuxers of each stream, for the detectors, tests and fuzz
// targets.
boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> MakeIsapiStreamDemuxer();
boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> MakeDahuaEventStreamDemuxer();
boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> MakeDahuaSnapshotStreamDemuxer();
boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> MakeDlinkStreamDemuxer();
boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> Make3SStreamDemuxer();

}  // namespace motion_detector
}  // namespace device_db
