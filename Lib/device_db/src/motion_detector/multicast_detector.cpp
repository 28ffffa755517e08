#include <stdexcept>

#include <algorithm>

#include "device_db/motion_detector/multicast.h"
#include "utils/async_task.h"
#include "utils/time.h"
#include "utils/multicast_udp_client.h"
#include "utils/string_pair_list.h"
#include "utils/url.h"

ORV_LOG_DECLARE_LOGGER(events);
ORV_LOG_DEFINE_LOGGER(events)

#define MD_LOG(severity) ORV_LOG(events, ::orvlog::severity) << "<device_db::motion_detector> "

namespace device_db {
namespace motion_detector {

namespace {
// Pause before the receive loop starts again after an error.
const int kRestartDelayMs = 1000;
// Datagrams taken per second from the allowed senders; a flood beyond is
// dropped (and counted in one log line per second).
const int kMaxDatagramsPerSecond = 50;
}  // namespace

class BaseMulticastMotionDetector::Private {
public:
    Private(const boost::shared_ptr<AbstractMulticastMotionDetectorImpl>& i) : impl(i), tag(i->GetLogTag()) {}

    void RecvDatagramFunc(boost::function<void(event::Event&)> sink);

    boost::shared_ptr<AbstractMulticastMotionDetectorImpl> impl;
    utils::MulticastUdpClient client;
    std::string tag;
    boost::shared_ptr<utils::AsyncTaskResult> task;
};

void BaseMulticastMotionDetector::Private::RecvDatagramFunc(boost::function<void(event::Event&)> sink) {
    if (!impl->Start()) {
        MD_LOG(Error) << "Error: failed to start motion detector(): tag=`" << tag << "'";
        impl->Stop();
        return;
    }
    const size_t size = impl->GetMaxDatagramSize() ? impl->GetMaxDatagramSize() : 1024;
    std::vector<char> buffer(size, 0);
    const std::vector<std::string> allowed = impl->GetAllowedSenders();
    long long windowStart = utils::GetMonotonicTimeInMs();
    int taken = 0, dropped = 0;
    while (true) {
        try {
            size_t received = 0;
            std::string sender;
            const utils::AbstractCancellableClient::Error_t rc =
                client.RecvFrom(buffer.data(), buffer.size(), &received, &sender, -1);
            utils::ThrowIfFailed(rc, "recv");
            if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), sender) == allowed.end()) continue;
            if (received == 0) continue;
            const long long now = utils::GetMonotonicTimeInMs();
            if (now - windowStart >= 1000) {
                if (dropped > 0)
                    MD_LOG(Warning) << "Rate cap: dropped=" << dropped << " datagrams, tag=`" << tag << "'";
                windowStart = now;
                taken = dropped = 0;
            }
            if (++taken > kMaxDatagramsPerSecond) {
                ++dropped;
                continue;
            }
            boost::optional<event::Event> ev;
            impl->AcceptNewDatagram(buffer.data(), received, ev);
            if (ev) sink(*ev);
            continue;
        } catch (const utils::CancellableClientError& e) {
            if (e.Code() == utils::AbstractCancellableClient::ErrCanceled) break;
            MD_LOG(Error) << "Error: " << e.what() << ": tag=`" << tag << "'";
        } catch (const std::exception& e) {
            MD_LOG(Error) << "Error: " << e.what() << ": tag=`" << tag << "'";
        } catch (...) {
            MD_LOG(Error) << "Error: unexpected error: tag=`" << tag << "'";
        }
        // Go on after a pause (which a stop ends at once).
        if (client.Sleep(kRestartDelayMs) == utils::AbstractCancellableClient::ErrCanceled) break;
    }
    impl->Stop();
}

BaseMulticastMotionDetector::BaseMulticastMotionDetector(
    const boost::shared_ptr<AbstractMulticastMotionDetectorImpl>& impl) {
    if (!impl) throw std::runtime_error("BaseMulticastMotionDetector nullptr");
    d_.reset(new Private(impl));
}

BaseMulticastMotionDetector::~BaseMulticastMotionDetector() {
    if (d_->task) {
        d_->client.Cancel();
        d_->task->Wait();
    }
}

void BaseMulticastMotionDetector::Start(const boost::function<void(event::Event&)>& sink) {
    MD_LOG(Info) << "Start motion detector: tag=`" << d_->tag << "'";
    if (d_->task) throw std::runtime_error("BaseMulticastMotionDetector is already running");
    if (!sink) throw std::runtime_error("BaseMulticastMotionDetector: null handler");
    const std::string group = d_->impl->GetMulticastAddress();
    const std::string port = d_->impl->GetMulticastPort();
    const std::string ifAddress = d_->impl->GetMulticastIfAddress();
    MD_LOG(Info) << "Start multicast motion detector: group=`" << group << "', port=`" << port << "', if=`"
                 << ifAddress << "', tag=`" << d_->tag << "'";
    // Bound to the group's address, so that only datagrams sent to the group
    // arrive (not unicast ones to the port, nor other groups on it).
    d_->client.Reset();
    if (d_->client.Connect(group, port, -1) != utils::AbstractCancellableClient::ErrNone) {
        MD_LOG(Error) << "Failed to connect to multicast client: port=" << port << ", tag=`" << d_->tag << "'";
        throw std::runtime_error("BaseMulticastMotionDetector: connect failed");
    }
    if (d_->client.AddMembership(group, ifAddress) != 0) {
        MD_LOG(Error) << "Failed to join multicast group: group=`" << group << "', if=`" << ifAddress << "', tag=`"
                      << d_->tag << "'";
        d_->client.Close();
        throw std::runtime_error("BaseMulticastMotionDetector: addmembership failed");
    }
    Private* d = d_.get();
    d_->task = utils::InvokeAsyncTask([d, sink] { d->RecvDatagramFunc(sink); });
}

void BaseMulticastMotionDetector::Stop() {
    MD_LOG(Info) << "Stop motion detector: tag=`" << d_->tag << "'";
    if (!d_->task) return;
    d_->client.Cancel();
    d_->task->Wait();
    d_->task.reset();
    d_->client.Reset();
}

MulticastDetectorSettins MulticastDetectorSettins::Parse(const utils::Url& url) {
    MulticastDetectorSettins s;
    utils::StringPairList pairs;
    if (!utils::ParseQuery(url.Query(), &pairs)) return s;
    pairs.Value("address", &s.address, true);
    pairs.Value("port", &s.port, true);
    pairs.Value("ifAddress", &s.ifAddress, true);
    return s;
}

}  // namespace motion_detector
}  // namespace device_db
