// The software motion detector as an event source: the protocol "default"
// (and "standard") makes, for the camera named by the first channel key, a
// source whose Start and Stop post "orv.ctrl.event_src.sw.start.s#<n>" and
// "orv.ctrl.event_src.sw.stop.s#<n>". It never calls its sink: the detector
// raises its events through a handler of its own.
//
// Threading: Start and Stop are serialised by the event source manager.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <device_db/event.h>
#include <utils/entity_id.h>

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_sw_eventsrc {

class Source : public device_db::event::Source {
public:
    Source(const utils::StreamId& stream, const boost::shared_ptr<utils::mbus::MsgBus>& bus)
        : stream_(stream), bus_(bus) {}
    ~Source() override { Stop(); }
    void Start(const boost::function<void(device_db::event::Event&)>& sink) override;
    void Stop() override;

private:
    utils::StreamId stream_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    bool running_ = false;
};

class MdCtrlProtocol : public device_db::Protocol {
public:
    explicit MdCtrlProtocol(const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    boost::shared_ptr<device_db::Service> GetService(const device_db::ServiceSettings& settings) override;
    std::vector<std::string> GetNames() const override { return names_; }
    boost::shared_ptr<device_db::event::Source> GetEventSource(const device_db::event::SourceSettings& settings);

private:
    std::vector<std::string> names_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
};

}  // namespace cc_sw_eventsrc
