#include "event_storage/sw_eventsrc.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

#include <cc_jsoncmd/CcMessages.h>
#include <utils/mbus/msgbus.h>
#include <utils/string_utils.h>

namespace cc_sw_eventsrc {

void Source::Start(const boost::function<void(device_db::event::Event&)>&) {
    if (running_) {
        std::ostringstream os;
        os << "sw.md " << stream_ << " is already running";
        throw std::runtime_error(os.str());
    }
    const utils::mbus::Result r =
        bus_->Post(cc_msg::event_source::GetMsgType("sw.start", stream_), utils::mbus::MsgParams());
    if (!r) {
        std::ostringstream os;
        os << "sw.md " << stream_ << " post err: " << r;
        throw std::runtime_error(os.str());
    }
    running_ = true;
}

void Source::Stop() {
    if (!running_) return;
    running_ = false;
    bus_->Post(cc_msg::event_source::GetMsgType("sw.stop", stream_), utils::mbus::MsgParams());
}

MdCtrlProtocol::MdCtrlProtocol(const boost::shared_ptr<utils::mbus::MsgBus>& bus) : bus_(bus) {
    if (!bus_) throw std::runtime_error("sw.md protocol mbus is null");
    names_ = {"default", "standard"};
}

boost::shared_ptr<device_db::Service> MdCtrlProtocol::GetService(const device_db::ServiceSettings& settings) {
    if (settings.GetServiceType() != "events") return boost::shared_ptr<device_db::Service>();
    return GetEventSource(dynamic_cast<const device_db::event::SourceSettings&>(settings));
}

boost::shared_ptr<device_db::event::Source> MdCtrlProtocol::GetEventSource(
    const device_db::event::SourceSettings& settings) {
    if (settings.channels.empty()) throw std::runtime_error("sw.md protocol: no channel");
    const std::string& key = settings.channels.begin()->first;
    int n = 0;
    const bool ok = utils::StringToInt(key.data(), key.data() + key.size(), &n, true);
    const utils::StreamId stream = utils::StreamId::FromInt(n);
    if (!ok || !stream.IsValid()) throw std::runtime_error("sw.md protocol: invalid channel: " + key);
    return boost::shared_ptr<device_db::event::Source>(new Source(stream, bus_));
}

}  // namespace cc_sw_eventsrc
