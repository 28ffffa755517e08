#include <stdexcept>

#include "device_db/logger.h"
#include "device_db/pkst.h"
#include "pkst/transport.h"
#include "pkst_receiver.h"
#include "utils/async_task.h"
#include "utils/http_client.h"
#include "utils/log_limit.h"
#include "utils/manual_reset_event.h"
#include "utils/string_pair_list.h"
#include "utils/string_utils.h"
#include "utils/url.h"

namespace pkst {

namespace {
const int kReconnectDelayMs = 3000;
}  // namespace

#define PKST_EV_LOG(severity, label) DEVDB_LOG(severity, displayUrl) << label << ": "

class EventSource::Private {
public:
    explicit Private(const utils::Url& url);
    ~Private() {
        StopImplUnsafe();
        PKST_EV_LOG(Trace, "~Private") << "dtor";
    }

    void Start(const boost::function<void(device_db::event::Event&)>& handler);
    void Stop();

private:
    void StopImplUnsafe();
    void RunLoop(boost::function<void(device_db::event::Event&)> handler);
    bool ReadAndProcessEventPacket(utils::StreamSocketClient* client,
                                   const boost::function<void(device_db::event::Event&)>& handler);

    std::string address;
    uint32_t port = 0;
    utils::ManualResetEvent stop;
    std::string displayUrl;
    // Made anew by each Start: a cancelled client stays cancelled until then.
    std::unique_ptr<utils::ClientCancelWrapper<utils::StreamSocketClient>> client{
        new utils::ClientCancelWrapper<utils::StreamSocketClient>};
    utils::LogLimit unknownTypes, unknownEvents;
    boost::shared_ptr<utils::AsyncTaskResult> task;
};

EventSource::Private::Private(const utils::Url& url) {
    const std::string scheme = url.Scheme();
    if (scheme == "pkst-tcp") {
        address = url.Host();
        const std::string portText = url.Port("9091");
        unsigned long value = 0;
        const bool ok = utils::StringToInt(portText.data(), portText.data() + portText.size(), &value, true);
        if (!ok || value < 1 || value > 65535 || address.empty())
            throw std::runtime_error("PkstMotionDetector: invalid tcp params");
        port = static_cast<uint32_t>(value);
        displayUrl = "pkst-tcp://" + address + ":" + std::to_string(port);
    } else if (scheme == "pkst-local") {
        const std::string text = url.ToString();
        try {
            address = LocalSocketName(text);
        } catch (const std::exception&) {
            throw std::runtime_error("PkstMotionDetector: invalid local params");
        }
        displayUrl = "pkst-local://" + (address[0] == '\0' ? address.substr(1) : address) + "?abstract=" +
                     (address[0] == '\0' ? "true" : "false");
    } else {
        throw std::runtime_error("PkstMotionDetector: undefined scheme");
    }
}

void EventSource::Private::Start(const boost::function<void(device_db::event::Event&)>& handler) {
    PKST_EV_LOG(Debug, "Start") << "Start motion detector";
    if (task) throw std::runtime_error("PkstMotionDetector is already running");
    if (!handler) throw std::runtime_error("PkstMotionDetector: null handler");
    client.reset(new utils::ClientCancelWrapper<utils::StreamSocketClient>);
    stop.Reset();
    task = utils::InvokeAsyncTask([this, handler] { RunLoop(handler); });
    PKST_EV_LOG(Debug, "Start") << "Start motion detector: Success!";
}

void EventSource::Private::Stop() {
    PKST_EV_LOG(Debug, "Stop") << "Stop motion detector";
    StopImplUnsafe();
    PKST_EV_LOG(Debug, "Stop") << "Stop motion detector: Success!";
}

void EventSource::Private::StopImplUnsafe() {
    if (!task) return;
    stop.Set();
    client->Cancel();
    task->Wait();
    task.reset();
}

void EventSource::Private::RunLoop(boost::function<void(device_db::event::Event&)> handler) {
    while (true) {
        try {
            utils::ClientCancelWrapper<utils::StreamSocketClient>& c = *client;
            const bool haveClient = c.WithLock([&c](bool cancelled) {
                if (!cancelled) c.Reset();
                return !cancelled;
            });
            bool connected = false;
            if (haveClient) {
                if (port != 0) {
                    connected = c.Connect(address, std::to_string(port), -1) ==
                                utils::AbstractCancellableClient::ErrNone;
                    if (connected) EnableKeepAlive(&c);
                } else {
                    connected = c.ConnectLocal(address, -1) == utils::AbstractCancellableClient::ErrNone;
                }
            }
            if (connected) {
                PKST_EV_LOG(Debug, "RunLoop") << "Connect to socket: Success!";
                while (ReadAndProcessEventPacket(&c, handler)) {
                }
            }
            PKST_EV_LOG(Info, "RunLoop") << "Failed to connect/read from socket, resetting client...";
        } catch (const std::exception& e) {
            PKST_EV_LOG(Error, "RunLoop") << "RunLoop(): " << e.what();
        } catch (...) {
            PKST_EV_LOG(Error, "RunLoop") << "RunLoop(): Unknown exception";
        }
        if (stop.WaitFor(kReconnectDelayMs) == 0) {
            PKST_EV_LOG(Debug, "RunLoop") << "RunLoop stopped!";
            return;
        }
    }
}

bool EventSource::Private::ReadAndProcessEventPacket(utils::StreamSocketClient* socket,
                                                     const boost::function<void(device_db::event::Event&)>& handler) {
    utils::pkst::PkstPacket packet;
    if (!utils::pkst::RecvPkstPacket(socket, &packet, utils::pkst::kMaxMediaPayload, -1)) return false;
    if (packet.GetTypeId() != utils::pkst::kEvent) {
        uint64_t held = 0;
        if (unknownTypes.Allow(&held))
            PKST_EV_LOG(Warning, "ReadAndProcessEventPacket")
                << "Unexpected packet type ID: " << packet.GetTypeId() << utils::LogRepeats(held);
        return true;
    }
    const int type = utils::pkst::GetEventType(packet);
    const std::string_view name = ConvertEventType(type);
    if (name.empty()) {
        uint64_t held = 0;
        if (unknownEvents.Allow(&held))
            PKST_EV_LOG(Warning, "ReadAndProcessEventPacket")
                << "Unexpected event type: " << type << utils::LogRepeats(held);
        return true;
    }
    device_db::event::Event event;
    event.type = std::string(name);
    event.time_ms = static_cast<int64_t>(packet.GetTimestamp());
    handler(event);
    return true;
}

EventSource::EventSource(const device_db::event::SourceSettings& settings)
    : d_(new Private(utils::Url(settings.url, true))) {}

EventSource::~EventSource() = default;

void EventSource::Start(const boost::function<void(device_db::event::Event&)>& handler) { d_->Start(handler); }

void EventSource::Stop() { d_->Stop(); }

}  // namespace pkst
