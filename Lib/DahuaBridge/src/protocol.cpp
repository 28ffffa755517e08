// The "dahua-bridge" protocol: live media sources and the alarm event source
// with its event session on the protocol's own bus.
#include "dahua_bridge/protocol.h"

#include <stdexcept>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <utils/mbus/msg.h>
#include <utils/string_utils.h>
#include <utils/time.h>
#include <utils/url.h>

#include "dahua_bridge/loggers.h"

namespace dahua_bridge {

namespace {

const char kDisconnectedType[] = "dahua-bridge.device.disconnected";

}  // namespace

bool ParseChannel(const std::string& path, int* channel) {
    if (path.empty() || path.size() > 11) return false;
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if ((c < '0' || c > '9') && !(i == 0 && (c == '+' || c == '-'))) return false;
    }
    int value = 0;
    if (!utils::StringToInt(path.c_str(), path.c_str() + path.size(), &value, true) || value < 0) return false;
    *channel = value;
    return true;
}

const char* EventTypeName(int kind) {
    static const char* const kNames[26] = {
        "videoloss",
        "motion",
        "orv.vca.tampering_detection.event",
        "alert",
        "alert",
        "orv.vca.tampering_detection.global_scene_change",
        "alert",
        "orv.alarm_input",
        "sound",
        "orv.vca.line_detection.event",
        "orv.vca.field_detection.event",
        "orv.vca.field_detection.event.enter",
        "orv.vca.field_detection.event.exit",
        "orv.vca.field_detection.event",
        "orv.pir",
        "orv.exception.bad_video",
        "orv.exception.audio_exception",
        "orv.exception.bad_video",
        "orv.exception.disk_error",
        "orv.exception.disk_full",
        "orv.exception.recording_fail",
        "orv.exception.illegal_access",
        "orv.vca.tampering_detection.image_too_blurry",
        "orv.vca.tampering_detection.event",
        "orv.vca.smoke_alarm.event",
        "orv.vca.fire_alarm.event",
    };
    if (kind < 1 || kind > 26) return nullptr;
    return kNames[kind - 1];
}

// ---- protocol ----

Protocol::Protocol() : names_{"dahua-bridge"}, bus_(boost::make_shared<utils::mbus::MsgBus>("")) {}

Protocol::~Protocol() { bus_->Stop(); }

DvrServicePtr Protocol::GetDvrService(const std::string& url) {
    binary_sdk::SdkSkeleton& sdk = dahua_sdk::GetDahuaSdkInstance();
    if (sdk.GetState() != 1) throw std::runtime_error("dahua-sdk isn't inited");
    DvrServicePtr service = sdk.GetDvrService(url);
    if (!service)
        throw std::runtime_error("dahua-sdk failed to get service for url: " + utils::PrepareUrlForLogging(url));
    service->SetMsgBus(bus_);
    return service;
}

boost::shared_ptr<device_db::Service> Protocol::GetService(const device_db::ServiceSettings& settings) {
    const auto type = settings.GetServiceType();
    if (type == "media") {
        const auto& media = dynamic_cast<const device_db::media::SourceSettings&>(settings);
        return boost::make_shared<MediaSource>(media, GetDvrService(media.url));
    }
    if (type == "events") {
        const auto& events = dynamic_cast<const device_db::event::SourceSettings&>(settings);
        return boost::make_shared<DahuaBridgeMotionDetectorCtl>(events, GetDvrService(events.url));
    }
    return nullptr;
}

// ---- live media source ----

class MediaSource::Private : public boost::enable_shared_from_this<MediaSource::Private> {
public:
    void OnMediaData(const binary_sdk::MediaData& item);
    void SetVideoSettings(const binary_sdk::MediaData& item);
    void SetAudioSettings(const binary_sdk::MediaData& item);
    boost::shared_ptr<device_db::media::Handler> Handler() {
        std::lock_guard<std::mutex> lock(handlerLock);
        return handler;
    }

    device_db::media::SourceSettings settings;
    utils::Url url;
    std::string tag;
    bool audioSent = false;
    bool videoSent = false;
    int channel = -1;
    DvrServicePtr service;
    // Set from Start to Stop; frames that come later are dropped.
    std::mutex handlerLock;
    boost::shared_ptr<device_db::media::Handler> handler;
    binary_sdk::PlaySessionPtr session;
};

namespace {
void MediaTrampoline(const boost::weak_ptr<MediaSource::Private>& weak, const binary_sdk::MediaData& item) {
    if (boost::shared_ptr<MediaSource::Private> d = weak.lock()) d->OnMediaData(item);
}
}  // namespace

MediaSource::MediaSource(const device_db::media::SourceSettings& settings, const DvrServicePtr& service)
    : d_(boost::make_shared<Private>()) {
    d_->settings = settings;
    d_->tag = std::move(d_->settings.log_tag);
    d_->settings.log_tag.clear();
    d_->service = service;
    if (!service) throw std::runtime_error("dahua-bridge: service is null for: " + d_->tag);
    if (!d_->url.Parse(settings.url, false))
        throw std::runtime_error("dahua-bridge: failed to parse url: " + utils::PrepareUrlForLogging(settings.url));
    std::string path = d_->url.Path();
    if (!path.empty() && path[0] == '/') path.erase(0, 1);
    if (!ParseChannel(path, &d_->channel))
        throw std::runtime_error("dahua-bridge: failed to parse channel for: " + d_->tag);
}

MediaSource::~MediaSource() {
    try {
        if (d_->session) d_->service->StopLivePlay(d_->session);
    } catch (...) {
    }
    d_->session.reset();
    std::lock_guard<std::mutex> lock(d_->handlerLock);
    d_->handler.reset();
}

void MediaSource::Start(const boost::shared_ptr<device_db::media::Handler>& handler) {
    if (d_->Handler()) throw std::runtime_error("already started: " + d_->tag);
    if (!handler) throw std::runtime_error("handler is null");
    if (!d_->service->Connect()) throw std::runtime_error("failed to connect: " + d_->tag);
    d_->audioSent = d_->videoSent = false;
    {
        std::lock_guard<std::mutex> lock(d_->handlerLock);
        d_->handler = handler;
    }
    try {
        const boost::weak_ptr<Private> weak = d_;
        d_->session = d_->service->StartLivePlay(d_->channel, [weak](const binary_sdk::MediaData& item) {
            MediaTrampoline(weak, item);
        });
    } catch (...) {
        std::lock_guard<std::mutex> lock(d_->handlerLock);
        d_->handler.reset();
        throw;
    }
    if (!d_->session) {
        {
            std::lock_guard<std::mutex> lock(d_->handlerLock);
            d_->handler.reset();
        }
        throw std::runtime_error("failed to start playing: " + d_->tag + ", ch: " + std::to_string(d_->channel));
    }
}

void MediaSource::Stop() {
    if (!d_->Handler()) return;
    if (d_->session) {
        d_->service->StopLivePlay(d_->session);
        d_->session.reset();
    }
    {
        std::lock_guard<std::mutex> lock(d_->handlerLock);
        d_->handler.reset();
    }
    DH_LOG(dahua_bridge_live, Info) << "<" << "device_db::dahua_bridge" << "> " << ":" << "Stop" << ": " << "tag"
                                    << "=`" << d_->tag << "'" << ": Stopping stream for channel " << d_->channel;
}

void MediaSource::Private::OnMediaData(const binary_sdk::MediaData& item) {
    if (item.size == 0) return;
    boost::shared_ptr<device_db::media::Handler> h = Handler();
    if (!h) return;
    if (item.type == binary_sdk::MediaData::kVideo) {
        if (!videoSent) {
            if (!item.key) return;
            SetVideoSettings(item);
            videoSent = true;
        }
        h->WriteMedia(device_db::media::Packet(device_db::media::Packet::Video, item.data, item.size, item.time,
                                               item.key ? 1 : 0));
    } else if (item.type == binary_sdk::MediaData::kAudio) {
        if (!settings.audio_enabled) return;
        if (!audioSent) {
            SetAudioSettings(item);
            audioSent = true;
        }
        h->WriteMedia(device_db::media::Packet(device_db::media::Packet::Audio, item.data, item.size, item.time, 0));
    }
}

void MediaSource::Private::SetVideoSettings(const binary_sdk::MediaData& item) {
    device_db::media::StreamParams params;
    cc_stream::VideoParams v;
    v.codec = item.settings.videoCodec == -1 ? 8 : item.settings.videoCodec;
    if (item.settings.width > 0 && item.settings.height > 0) {
        v.width = item.settings.width;
        v.height = item.settings.height;
    }
    params.video = v;
    if (auto h = Handler()) h->SetStreamParams(params);
}

void MediaSource::Private::SetAudioSettings(const binary_sdk::MediaData& item) {
    const int bits = item.settings.bitsPerSample;
    const uint32_t sampleSize = bits == 8 ? 1 : bits == 16 ? 2 : bits == 32 ? 4 : 0;
    if (item.settings.channels == 0 || sampleSize == 0 || item.settings.sampleRate == 0 ||
        item.settings.audioCodec == -1) {
        DH_LOG(dahua_bridge_live, Warning) << "<" << "device_db::dahua_bridge_bin" << "> " << ":" << "SetAudioSettings"
                                           << ": " << "tag" << "=`" << tag << "'"
                                           << ": Can't set audio stream params: not enough audio info";
        return;
    }
    device_db::media::StreamParams params;
    cc_stream::AudioParamsExt a;
    a.codec = item.settings.audioCodec;
    a.sampleRate = static_cast<uint32_t>(item.settings.sampleRate);
    a.channels = static_cast<uint32_t>(item.settings.channels);
    a.sampleFormat = sampleSize;
    params.audio = a;
    if (auto h = Handler()) h->SetStreamParams(params);
}

// ---- alarm event source ----

namespace {

typedef boost::function<void(device_db::event::Event&)> Sink;

// Creates a uniquely named context on a bus and removes it again.
class ContextHolder {
public:
    ContextHolder(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const std::string& name) : bus_(bus) {
        if (!bus_) throw std::runtime_error("ContextHolder: msgbus is null");
        utils::mbus::ContextParams context(name, utils::mbus::ContextParams::kThreadContext, 0);
        context.SetFlags(utils::mbus::ContextParams::kUniqueName);
        utils::mbus::GroupParams group("", 200, utils::mbus::GroupParams::kUnlimited, utils::mbus::GroupParams::kRefuse,
                                       utils::mbus::GroupParams::OverflowHandler(), 0,
                                       utils::mbus::GroupParams::kPriorityNormal);
        group.SetMsgCountLimit(131072);
        utils::mbus::Addr addr;
        const utils::mbus::Result r = bus_->CreateContext(context, group, &addr);
        if (!r)
            throw std::runtime_error("ContextHolder: failed create ctx: " + name +
                                     ", err: " + std::to_string(r.GetError()));
        name_ = addr.GetContext();
    }
    ~ContextHolder() { Remove(); }
    // Stops the context's thread (not from that thread) and removes it.
    void Remove() {
        if (removed_) return;
        removed_ = true;
        bus_->RemoveContext(name_, true);
    }
    const std::string& Name() const { return name_; }

private:
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::string name_;
    bool removed_ = false;
};

struct DvrCtrl {
    boost::shared_ptr<binary_sdk::EventsSession> eventsSession;
    DvrServicePtr service;
    std::string name;
};

const unsigned kRestartDelayMs = 10000;
const unsigned kMaxRestartDelayMs = 80000;

#undef SESSION_LOG  // a source built in the same unit has its own
#define SESSION_LOG(severity, function) DH_LOG(dahua_bridge_alarm, severity) << function << ": " << name_

}  // namespace

// The event session: its handlers run on its own context's thread; the
// alarm callback on the SDK's thread reaches it through a weak reference.
class EventSession : public boost::enable_shared_from_this<EventSession> {
public:
    EventSession(const DvrServicePtr& service, const std::string& name)
        : control_(boost::make_shared<DvrCtrl>()), holder_(service->GetMsgBus(), "dahua-bridge") {
        control_->service = service;
        control_->name = name;
        name_ = name;
        bus_ = service->GetMsgBus();
        if (!bus_) throw std::runtime_error("sdk-bin.md null msgbus");
        id_ = context_ = holder_.Name();
    }

    void Subscribe() {
        const boost::weak_ptr<EventSession> weak = shared_from_this();
        auto bind = [weak](void (EventSession::*fn)(const boost::shared_ptr<utils::mbus::Msg>&)) {
            return [weak, fn](const boost::shared_ptr<utils::mbus::Msg>& msg) -> utils::mbus::HandlerResult {
                if (auto self = weak.lock()) ((*self).*fn)(msg);
                return utils::mbus::HandlerResult(0);
            };
        };
        std::vector<utils::mbus::SbsParams> list;
        list.emplace_back("dahua-bridge.md.start." + id_, context_, bind(&EventSession::HandleStart), 0);
        list.emplace_back("dahua-bridge.md.stop." + id_, context_, bind(&EventSession::HandleStop), 0);
        list.emplace_back("dahua-bridge.md.restart." + id_, context_, bind(&EventSession::HandleRestart), 0);
        list.emplace_back(kDisconnectedType, context_, bind(&EventSession::HandleDisconnect), 0);
        const utils::mbus::Result r = bus_->Subscribe(list, &subscriptions_, true);
        if (!r) throw std::runtime_error("sdk-bin.md sbs failed: " + std::to_string(r.GetError()));
    }

    // Called by the owner before the last reference goes.
    void Shutdown() {
        bus_->Unsubscribe(subscriptions_);
        subscriptions_.clear();
        holderRemoved_ = true;
        holder_.Remove();
        StopEventsListen();
    }

    void Start(const Sink& sink) {
        DH_LOG(dahua_bridge, Debug) << "Start" << ": " << "Call DahuaBridgeMotionDetectorCtl::Start: " << name_;
        if (sink.empty()) throw std::runtime_error("sdk-bin.md empty handler");
        auto object = boost::make_shared<Sink>(sink);
        {
            // In place before the start goes out: the session may open the
            // device's alarms and get the first one before Post returns, and
            // an alarm that finds no sink is not sent again.
            utils::LockGuard<utils::ThreadMutex> lock(sinkLock_);
            if (sink_) throw std::runtime_error("sdk-bin.md already started");
            sink_ = object;
        }
        const boost::weak_ptr<Sink> weak = object;
        const utils::mbus::Result r =
            bus_->Post("dahua-bridge.md.start." + id_, weak, utils::mbus::MsgParams().SetAddr(context_, ""));
        if (!r) {
            utils::LockGuard<utils::ThreadMutex> lock(sinkLock_);
            if (sink_ == object) sink_.reset();
            throw std::runtime_error("sdk-bin.md post failed");
        }
    }

    void Stop() {
        DH_LOG(dahua_bridge, Debug) << "Stop" << ": " << "Call DahuaBridgeMotionDetectorCtl::Stop: " << name_;
        {
            utils::LockGuard<utils::ThreadMutex> lock(sinkLock_);
            if (!sink_) return;
            sink_.reset();
        }
        if (!bus_->Post("dahua-bridge.md.stop." + id_, utils::mbus::MsgParams()))
            SESSION_LOG(Error, "Stop") << ": failed post stop";
    }

    void OnSDKEvent(binary_sdk::EventType kind, int source) {
        SESSION_LOG(Debug, "OnSDKEvent") << ": ev: " << int(kind) << ", src: " << source;
        utils::LockGuard<utils::ThreadMutex> lock(sinkLock_);
        if (kind == 0 || !sink_) return;
        const char* type = EventTypeName(kind);
        if (!type) return;
        device_db::event::Event event(type, utils::GetLocalTimeInMs());
        if (kind == binary_sdk::kAlarmInput) {
            event.data["event_data"]["port"] = source;
            event.channel = "device";
        } else {
            event.channel = std::to_string(source);
        }
        (*sink_)(event);
    }

private:
    void HandleStart(const boost::shared_ptr<utils::mbus::Msg>& msg) {
        SESSION_LOG(Debug, "HandleStart") << "";
        const boost::weak_ptr<Sink>* weak = msg->GetData<boost::weak_ptr<Sink>>();
        if (!weak || weak->expired()) {
            SESSION_LOG(Debug, "HandleStart") << ": outdated";
            return;
        }
        started_ = true;
        StopEventsListen();
        TryStartEvents();
    }
    void HandleStop(const boost::shared_ptr<utils::mbus::Msg>&) {
        SESSION_LOG(Debug, "HandleStop") << "";
        started_ = false;
        StopEventsListen();
    }
    void HandleRestart(const boost::shared_ptr<utils::mbus::Msg>&) {
        restartPending_ = false;
        SESSION_LOG(Debug, "HandleRestart") << ": started: " << started_;
        if (started_) TryStartEvents();
    }
    void HandleDisconnect(const boost::shared_ptr<utils::mbus::Msg>&) {
        SESSION_LOG(Debug, "HandleDisconnect") << ": started: " << started_;
        if (!started_) return;
        StopEventsListen();
        if (!restartPending_) TryStartEvents();
    }

    void StopEventsListen() {
        if (!control_->eventsSession) return;
        // Closed whenever the login still has a handle, so that no alarm
        // reaches this session once it is gone.
        if (control_->service->GetHandle() != 0) control_->service->StopEventsListen(control_->eventsSession);
        control_->eventsSession.reset();
        DH_LOG(dahua_bridge_alarm, Debug) << "StopListen" << ": " << control_->name << ": stopped";
    }

    void TryStartEvents() {
        const boost::weak_ptr<EventSession> weak = shared_from_this();
        binary_sdk::EventCallback callback = [weak](binary_sdk::EventType kind, int source) {
            if (auto self = weak.lock()) self->OnSDKEvent(kind, source);
        };
        if (control_->eventsSession) {
            SESSION_LOG(Debug, "StartListen") << ": already listen";
            return;
        }
        bool ok = false;
        if (!control_->service->Connect()) {
            SESSION_LOG(Error, "StartListen") << ": connect failed";
        } else {
            control_->eventsSession = control_->service->IsConnected()
                                          ? control_->service->StartEventsListen(binary_sdk::kAllChannels, callback)
                                          : nullptr;
            ok = control_->eventsSession != nullptr;
            if (ok)
                SESSION_LOG(Debug, "StartListen") << ": started";
            else
                SESSION_LOG(Error, "StartListen") << ": failed to start listenig";
        }
        if (ok) {
            failures_ = 0;
            return;
        }
        if (restartPending_ || holderRemoved_) return;
        // Failed attempts come less and less often, from 10 s up to 80 s.
        const unsigned delay = std::min(kMaxRestartDelayMs, kRestartDelayMs << std::min(failures_, 3u));
        ++failures_;
        const utils::mbus::Result r = bus_->Post("dahua-bridge.md.restart." + id_,
                                                 utils::mbus::MsgParams().SetAddr(context_, "").SetDelay(delay));
        if (r)
            restartPending_ = true;
        else
            SESSION_LOG(Error, "TryStartEvents") << ": failed to post restart: " << r.GetError();
    }

    boost::shared_ptr<Sink> sink_;
    utils::ThreadMutex sinkLock_;
    boost::shared_ptr<DvrCtrl> control_;
    ContextHolder holder_;
    std::string id_;
    std::string name_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::string context_;
    bool started_ = false;
    bool restartPending_ = false;
    bool holderRemoved_ = false;
    unsigned failures_ = 0;
    std::vector<utils::mbus::SbsId> subscriptions_;
};

class DahuaBridgeMotionDetectorCtl::Private {
public:
    Private(const DvrServicePtr& service, const std::string& name)
        : session(boost::make_shared<EventSession>(service, name)) {
        session->Subscribe();
    }
    ~Private() { session->Shutdown(); }
    boost::shared_ptr<EventSession> session;
};

DahuaBridgeMotionDetectorCtl::DahuaBridgeMotionDetectorCtl(const device_db::event::SourceSettings& settings,
                                                           const DvrServicePtr& service) {
    if (!service) throw std::runtime_error("dahua-bridge: null dvrService");
    const std::string name = settings.options.empty() ? utils::PrepareUrlForLogging(settings.url) : settings.options;
    d_.reset(new Private(service, name));
    DH_LOG(dahua_bridge_alarm, Info) << "<" << "device_db::dahua_bridge" << "> " << ":"
                                     << "DahuaBridgeMotionDetectorCtl" << ": " << "Create motion detector: " << name;
}

DahuaBridgeMotionDetectorCtl::~DahuaBridgeMotionDetectorCtl() = default;

void DahuaBridgeMotionDetectorCtl::Start(const boost::function<void(device_db::event::Event&)>& sink) {
    d_->session->Start(sink);
}

void DahuaBridgeMotionDetectorCtl::Stop() { d_->session->Stop(); }

}  // namespace dahua_bridge
