#include "device_db/motion_detector/continuous.h"

#include <stdexcept>

#include "device_db/event_detectors.h"
#include "utils/async_task.h"
#include "utils/string_pair_list.h"
#include "utils/time.h"
#include "utils/url.h"

ORV_LOG_DECLARE_LOGGER(events);

#define CONT_LOG(severity) ORV_LOG(events, ::orvlog::severity) << "<device_db::motion_detector::continuous> "

namespace device_db {
namespace motion_detector {

ContinuousMotionDetector::ContinuousMotionDetector(uint32_t periodSec) : period_(periodSec < 1 ? 1 : periodSec) {}

ContinuousMotionDetector::~ContinuousMotionDetector() { Stop(); }

void ContinuousMotionDetector::Start(const boost::function<void(event::Event&)>& sink) {
    CONT_LOG(Info) << "Start continuous motion detector: period=" << period_;
    if (timer_) throw std::runtime_error("ContinuousMotionDetector is already running");
    if (sink.empty()) throw std::runtime_error("ContinuousMotionDetector: null handler");
    const boost::function<void(event::Event&)> copy = sink;
    timer_ = utils::StartAsyncTimer(0, period_ * 1000, [this, copy](unsigned*) { return NotifyMotion(copy); });
}

void ContinuousMotionDetector::Stop() {
    if (!timer_) return;
    CONT_LOG(Info) << "Stop continuous motion detector.";
    timer_->Stop();
    timer_.reset();
    CONT_LOG(Info) << "Continuous motion detector has successfully been stopped.";
}

bool ContinuousMotionDetector::NotifyMotion(const boost::function<void(event::Event&)>& sink) {
    CONT_LOG(Debug) << "NotifyMotion: enter";
    event::Event e;
    e.type = "motion";
    e.time_ms = utils::GetLocalTimeInMs();
    sink(e);
    return true;
}

}  // namespace motion_detector

namespace continuous {

Protocol::Protocol() : EventsOnlyProtocol({"continuous"}) {}

boost::shared_ptr<event::Source> Protocol::GetEventSource(const event::SourceSettings& settings) {
    // No address: no options. One that does not parse throws.
    unsigned period = 1;
    if (!settings.url.empty()) {
        utils::Url url(settings.url, true);
        utils::StringPairList pairs;
        url.DissectQuery(&pairs);
        utils::ValueOf(pairs, "period", &period);
    }
    return boost::shared_ptr<event::Source>(new motion_detector::ContinuousMotionDetector(period));
}

}  // namespace continuous
}  // namespace device_db
