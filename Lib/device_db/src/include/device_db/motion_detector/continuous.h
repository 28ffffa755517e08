// The continuous source: reports "motion" at once when started and then once
// every period (at least 1 s, the URL query's "period", default 1), so that
// everything driven by motion runs permanently. The sink is called on the
// timer's thread; Stop waits for it.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "device_db/event.h"

namespace utils {
class AsyncTimerCtl;
}

namespace device_db {
namespace motion_detector {

class ContinuousMotionDetector : public event::Source {
public:
    explicit ContinuousMotionDetector(uint32_t periodSec);
    ~ContinuousMotionDetector() override;
    // Throws std::runtime_error when running already or given an empty sink.
    void Start(const boost::function<void(event::Event&)>& sink) override;
    void Stop() override;
    uint32_t GetPeriod() const { return period_; }

private:
    bool NotifyMotion(const boost::function<void(event::Event&)>& sink);

    uint32_t period_;
    boost::shared_ptr<utils::AsyncTimerCtl> timer_;
};

}  // namespace motion_detector
}  // namespace device_db
