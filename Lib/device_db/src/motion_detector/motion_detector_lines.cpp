// D-Link and 3S cameras: detector states as an endless body of text lines.
#include <cstring>

#include <boost/make_shared.hpp>

#include <utils/string_utils.h>
#include <utils/time.h>
#include <utils/url.h>

#include "device_db/event_detectors.h"
#include "device_db/motion_detector/alert_stream_detectors.h"

namespace device_db {
namespace motion_detector {

namespace {

const char MDSTREAM_PATH[] = "config/notify_stream.cgi";
const char PIR_MD_PATTERN[] = "pir=on";
const char SOUND_PATTERN[] = "audio_detected=on";
const char MDSTREAM_PATH_AND_QUERY[] = "eventdata.cgi?camera=1&refreshtime=1000&type=input,md&format=status";
const char MD_PATTERN_LINE0[] = "Motion.M0.Status=\"1\"";
const char MD_PATTERN_LINE1[] = "Motion.M1.Status=\"1\"";
const char MD_PATTERN_LINE2[] = "Motion.M2.Status=\"1\"";

bool LineHas(const char* line, size_t size, const char* pattern) {
    return utils::FindStr(line, line + size, pattern) != line + size;
}

class StreamDemuxerDlink : public BaseHttpMotionDetectorLineStreamDemuxer {
public:
    boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> Clone() override {
        return boost::make_shared<StreamDemuxerDlink>();
    }

protected:
    void ProcessLine(const char* line, size_t size) override {
        if (size < 6) return;
        if (line[0] == 'm' && line[1] == 'd' && line[2] == 'v' && line[4] == '=' && line[5] != '0')
            Notify("motion", std::string(), utils::GetLocalTimeInMs());
        if (LineHas(line, size, PIR_MD_PATTERN)) Notify("motion", std::string(), utils::GetLocalTimeInMs());
        if (size >= 17 && LineHas(line, size, SOUND_PATTERN)) Notify("sound", std::string(), utils::GetLocalTimeInMs());
    }
};

class StreamDemuxer3S : public BaseHttpMotionDetectorLineStreamDemuxer {
public:
    boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> Clone() override {
        return boost::make_shared<StreamDemuxer3S>();
    }

protected:
    void ProcessLine(const char* line, size_t size) override {
        if (size < 21) return;
        for (const char* p : {MD_PATTERN_LINE0, MD_PATTERN_LINE1, MD_PATTERN_LINE2}) {
            if (std::memcmp(line, p, 20) == 0) {
                Notify("motion", std::string(), utils::GetLocalTimeInMs());
                return;
            }
        }
    }
};

boost::shared_ptr<event::Source> MakeLineDetector(const event::SourceSettings& settings, const char* path,
                                                  const char* prefix,
                                                  const boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer>& proto) {
    const utils::Url source(settings.url, true);
    std::list<ConnectionParameter> parameters;
    parameters.push_back(MakeAlertStreamParameter(source, path, proto));
    return boost::make_shared<BaseHttpMotionDetector>(MakeDetectorName(prefix, source), parameters);
}

}  // namespace

boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> MakeDlinkStreamDemuxer() {
    return boost::make_shared<StreamDemuxerDlink>();
}

boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> Make3SStreamDemuxer() {
    return boost::make_shared<StreamDemuxer3S>();
}

}  // namespace motion_detector

namespace dlink {
Protocol::Protocol() : EventsOnlyProtocol({"dlink"}) {}
boost::shared_ptr<event::Source> Protocol::GetEventSource(const event::SourceSettings& settings) {
    return motion_detector::MakeLineDetector(settings, motion_detector::MDSTREAM_PATH, "dlink:",
                                             motion_detector::MakeDlinkStreamDemuxer());
}
}  // namespace dlink

namespace event_3s {
Protocol::Protocol() : EventsOnlyProtocol({"3S"}) {}
boost::shared_ptr<event::Source> Protocol::GetEventSource(const event::SourceSettings& settings) {
    return motion_detector::MakeLineDetector(settings, motion_detector::MDSTREAM_PATH_AND_QUERY, "3s:",
                                             motion_detector::Make3SStreamDemuxer());
}
}  // namespace event_3s

}  // namespace device_db
