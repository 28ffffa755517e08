#include <sstream>

#include "device_db/logger.h"
#include "device_db/motion_detector/multicast.h"
#include "device_db/pkst.h"
#include "pkst/packet.h"
#include "utils/log_limit.h"
#include "utils/string_pair_list.h"
#include "utils/time.h"
#include "utils/url.h"

namespace pkst {

namespace {

const char kMcastTag[] = "pkst-multicast";

class PkstMulticastMotionDetectorImpl : public device_db::motion_detector::AbstractMulticastMotionDetectorImpl {
public:
    PkstMulticastMotionDetectorImpl(const device_db::motion_detector::MulticastDetectorSettins& s,
                                    std::vector<std::string> senders)
        : senders_(std::move(senders)) {
        if (!s.address.empty()) address_ = s.address;
        if (!s.port.empty()) port_ = s.port;
        if (!s.ifAddress.empty()) ifAddress_ = s.ifAddress;
    }

    std::string GetMulticastAddress() const override { return address_; }
    std::string GetMulticastPort() const override { return port_; }
    std::string GetMulticastIfAddress() const override { return ifAddress_; }
    std::string GetLogTag() const override { return kMcastTag; }
    size_t GetMaxDatagramSize() const override { return 0; }
    std::vector<std::string> GetAllowedSenders() const override { return senders_; }
    bool Start() override { return true; }
    void Stop() override {}

    void AcceptNewDatagram(const void* data, size_t size,
                           boost::optional<device_db::event::Event>& out) override {
        utils::pkst::PkstPacket packet;
        uint64_t held = 0;
        if (!utils::pkst::ParseFullPacket(static_cast<const char*>(data), size, &packet)) {
            if (badDatagrams_.Allow(&held))
                DEVDB_LOG_WARNING(kMcastTag) << "AcceptNewDatagram: Failed to parse PKST packet!"
                                             << utils::LogRepeats(held);
            return;
        }
        if (packet.GetTypeId() != utils::pkst::kEvent) {
            if (unknownTypes_.Allow(&held))
                DEVDB_LOG_WARNING(kMcastTag) << "AcceptNewDatagram: Wrong PKST packet type: " << packet.GetTypeId()
                                             << utils::LogRepeats(held);
            return;
        }
        const std::string_view name = ConvertEventType(utils::pkst::GetEventType(packet));
        if (name.empty()) {
            if (unknownEvents_.Allow(&held))
                DEVDB_LOG_WARNING(kMcastTag) << "AcceptNewDatagram: Unexpected PKST event!" << utils::LogRepeats(held);
            return;
        }
        device_db::event::Event event;
        event.type = std::string(name);
        event.time_ms = utils::GetLocalTimeInMs();
        out = event;
    }

private:
    std::string address_ = "226.1.1.1";
    std::string port_ = "9091";
    std::string ifAddress_ = "127.0.0.1";
    std::vector<std::string> senders_;
    utils::LogLimit badDatagrams_, unknownTypes_, unknownEvents_;
};

}  // namespace

class MulticastEventSource::Private {
public:
    explicit Private(const utils::Url& url) : detector(MakeImpl(url)) {}

    static boost::shared_ptr<PkstMulticastMotionDetectorImpl> MakeImpl(const utils::Url& url) {
        // "sources": the senders whose datagrams are taken.
        std::vector<std::string> senders;
        utils::StringPairList pairs;
        std::string list;
        if (utils::ParseQuery(url.Query(), &pairs) && pairs.Value("sources", &list, true)) {
            std::istringstream in(list);
            for (std::string one; std::getline(in, one, ',');)
                if (!one.empty()) senders.push_back(one);
        }
        return boost::shared_ptr<PkstMulticastMotionDetectorImpl>(new PkstMulticastMotionDetectorImpl(
            device_db::motion_detector::MulticastDetectorSettins::Parse(url), std::move(senders)));
    }

    device_db::motion_detector::BaseMulticastMotionDetector detector;
};

MulticastEventSource::MulticastEventSource(const device_db::event::SourceSettings& settings)
    : d_(new Private(utils::Url(settings.url, true))) {}

MulticastEventSource::~MulticastEventSource() = default;

void MulticastEventSource::Start(const boost::function<void(device_db::event::Event&)>& handler) {
    d_->detector.Start(handler);
}

void MulticastEventSource::Stop() { d_->detector.Stop(); }

}  // namespace pkst
