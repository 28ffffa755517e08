#include "kdsp/kdsp_mod.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <device_db/event.h>
#include <device_db/media.h>
#include <device_db/reopen_scheduler.h>
#include <orvlog/logger.h>

#include "kdsp/client.h"
#include "kdsp/msgpack_utils.h"
#include "request_impl.h"
#include "utils/async_task.h"
#include "utils/log_limit.h"
#include "utils/string_pair_list.h"
#include "utils/url.h"

ORV_LOG_DEFINE_NAMED_LOGGER(kdsp_vid, "kdsp_vid");
ORV_LOG_DEFINE_NAMED_LOGGER(kdsp_md, "kdsp_md");

#define VID_LOG(sev) ORV_LOG(kdsp_vid, ::orvlog::sev) << "<" << settings_.log_tag << "> "
#define MD_LOG(sev) ORV_LOG(kdsp_md, ::orvlog::sev) << "<" << settings_.options << "> "

namespace kdsp_mod {
namespace {

const unsigned long kMtu = 16384;

// A value under a string key of a map; a type error when absent.
const msgpack::object& Need(const msgpack::object& map, const char* key) {
    const msgpack::object* v = kdsp::detail::FindKey(map, key, std::strlen(key));
    if (!v) throw msgpack::type_error();
    return *v;
}

std::string Text(const msgpack::object& o) {
    if (o.type == msgpack::type::STR) return std::string(o.via.str.ptr, o.via.str.size);
    if (o.type == msgpack::type::BIN) return std::string(o.via.bin.ptr, o.via.bin.size);
    throw msgpack::type_error();
}

// The URL of a source's settings. Its parse error names the text without
// the password, since callers log it.
utils::Url ParseUrl(const std::string& text) {
    utils::Url url;
    if (!url.Parse(text, true)) throw utils::UrlParserError(utils::PrepareUrlForLogging(text));
    return url;
}

void PackText(kdsp::Request::Data::Packer& pk, const std::string& key, const std::string& value) {
    pk.pack(key);
    pk.pack(value);
}

// ---------------------------------------------------------------- media

// A stream that ends (the device closed it, the connection went, the device
// answered with an error) is reported to the handler once as a stopped
// stream, and asked for again after a pause that grows while the asks bring
// no frame (1, 2, 5, then every 10 s), an entry on the shared reopen
// scheduler rather than a thread of the source's own; a
// request made while the device is away goes out once the endpoint is
// connected again. Start and Stop come from the owner, one at a time; the
// response callback runs on the service's I/O thread. Once Stop returns,
// neither the callback nor a scheduled ask runs any more.
class MediaSource : public device_db::media::Source {
public:
    MediaSource(const boost::shared_ptr<kdsp::Endpoint>& ep, const device_db::media::SourceSettings& s,
                const utils::Url& url)
        : endpoint_(ep), settings_(s) {
        utils::StringPairList q;
        url.DissectQuery(&q);
        q.Value("target", &target_);
        q.Value("profile", &profile_);
        method_ = q.Value("preview", nullptr) ? "snapshot" : "video.get";
    }
    ~MediaSource() override { Stop(); }

    void Start(const boost::shared_ptr<device_db::media::Handler>& handler) override {
        std::lock_guard<std::mutex> l(lock_);
        if (session_.request) throw std::runtime_error("already run");
        if (!handler) throw std::runtime_error("handler is null");
        stopping_ = false;
        failures_ = 0;
        handler_ = handler.get();
        boost::shared_ptr<kdsp::Request> r = Ask();
        if (!r) {
            handler_ = nullptr;
            throw std::runtime_error("failed to send '" + method_ + "' request");
        }
        session_.handler = handler;
        session_.request = r;
    }

    void Stop() override {
        Session s;
        device_db::media::ReopenScheduler::Id scheduled = 0;
        {
            std::lock_guard<std::mutex> l(lock_);
            stopping_ = true;
            std::swap(s.handler, session_.handler);
            std::swap(s.request, session_.request);
            std::swap(scheduled, scheduled_);
        }
        // Returns once an ask that runs has seen stopping_.
        device_db::media::ReopenScheduler::Shared().Cancel(scheduled);
        // Waits for a callback that runs; none comes after it.
        if (s.request) s.request->Cancel();
        handler_ = nullptr;
    }

private:
    struct Session {
        boost::shared_ptr<device_db::media::Handler> handler;
        boost::shared_ptr<kdsp::Request> request;
    };

    // A new request for the stream; empty when the endpoint made none. Under
    // lock_, while no callback of an earlier request can run.
    boost::shared_ptr<kdsp::Request> Ask() {
        audioSeen_ = videoSeen_ = false;
        consumed_ = 0;
        kdsp::Request::Data d(method_, 2);
        PackText(d.GetPacker(), "target", target_);
        PackText(d.GetPacker(), "profile", profile_);
        return endpoint_->CreateRequest(std::move(d),
                                        boost::bind(&MediaSource::OnVideoGetResponse, this, boost::placeholders::_1),
                                        kdsp::High, 0, kdsp::Window(kReceiveWindow));
    }

    // Under lock_: the next ask after the pause its failures give.
    void ScheduleAskLocked() {
        scheduled_ = device_db::media::ReopenScheduler::Shared().Schedule(
            device_db::media::ReopenPauseMs(failures_), [this] { AskAgain(); });
    }

    // The scheduler's thread.
    void AskAgain() {
        std::unique_lock<std::mutex> l(lock_);
        scheduled_ = 0;
        if (stopping_) return;
        ++failures_;
        VID_LOG(Debug) << "AskAgain(): asking for the stream again";
        boost::shared_ptr<kdsp::Request> fresh = Ask();
        if (!fresh) {
            VID_LOG(Error) << "AskAgain(): failed to send '" << method_ << "' request";
            ScheduleAskLocked();
            return;
        }
        // The request it replaces has ended; it goes outside the lock.
        std::swap(fresh, session_.request);
        l.unlock();
        fresh.reset();
    }

    // The stream has ended with rc: reported once per change (a frame since
    // the last end, or another reason) and logged then and once a minute
    // while it lasts, then asked for again. The reopen
    // thread is woken only after the report, and under the lock, so that
    // nothing of this callback runs once a newer request has replaced it.
    void Ended(kdsp::Request& request, kdsp::Error rc) {
        request.Cancel();  // our own callback: the lock is recursive
        device_db::media::SourceError error;
        error.code = device_db::media::SourceError::Connection;
        error.stopped = true;
        error.message = rc == kdsp::Closed ? "end of stream" : "response failed: " + std::to_string(int(rc));
        utils::LogKindLimit::Verdict verdict;
        uint64_t held = 0;
        {
            std::lock_guard<std::mutex> l(lock_);
            if (stopping_) return;
            if (delivered_.exchange(false)) {
                failures_ = 0;
                failureLines_.Restart();
            }
            verdict = failureLines_.Judge(error.message, &held);
        }
        if (verdict == utils::LogKindLimit::kHeld) {
            VID_LOG(Debug) << "OnVideoGetResponse(): " << error.message << " (again)";
        } else {
            if (rc == kdsp::Closed)
                VID_LOG(Info) << "OnVideoGetResponse(): eos" << utils::LogRepeats(held);
            else
                VID_LOG(Error) << "OnVideoGetResponse(): response failed: " << int(rc) << utils::LogRepeats(held);
            if (handler_ && verdict == utils::LogKindLimit::kFirst) handler_->NotifyError(error);
        }
        std::lock_guard<std::mutex> l(lock_);
        if (stopping_) return;
        if (!scheduled_) ScheduleAskLocked();
    }

    // Takes every response that is ready.
    void OnVideoGetResponse(kdsp::Request& request) {
        for (;;) {
            kdsp::Response response;
            const kdsp::Error rc = request.Recv(response, false, 0);
            if (rc == kdsp::NoData) return;
            if (rc == kdsp::Cancelled) return;  // stopped, or the endpoint is gone
            if (rc != kdsp::Ok) {
                Ended(request, rc);
                return;
            }
            consumed_ += response.GetSize();
            if (consumed_ >= kReceiveWindow / 4) {
                request.SendAck();
                consumed_ = 0;
            }
            try {
                HandleSlice(response);
            } catch (const std::exception& e) {
                uint64_t held = 0;
                if (badSlices_.Allow(&held))
                    VID_LOG(Error) << "OnVideoGetResponse(): bad response: " << e.what() << utils::LogRepeats(held);
            }
        }
    }

    void HandleSlice(const kdsp::Response& response) {
        const msgpack::object o = response.AsObject();
        if (o.type != msgpack::type::MAP) throw msgpack::type_error();
        const msgpack::object& data = Need(o, "data");
        if (data.type != msgpack::type::MAP) throw msgpack::type_error();
        const std::string type = Text(Need(o, "type"));
        if (type == "video") {
            if (!videoSeen_) return;
            const msgpack::object& payload = Need(data, "payload");
            if (payload.type != msgpack::type::BIN) throw msgpack::type_error();
            const int64_t ts = Need(data, "ts").as<int64_t>();
            const bool key = Need(data, "key").as<bool>();
            device_db::media::Packet p(device_db::media::Packet::Video,
                                       reinterpret_cast<const uint8_t*>(payload.via.bin.ptr), payload.via.bin.size, ts,
                                       key ? 1 : 0);
            delivered_.store(true, std::memory_order_relaxed);
            if (handler_) handler_->WriteMedia(p);
            return;
        } else if (type == "audio") {
            if (!audioSeen_ || !settings_.audio_enabled) return;
            const msgpack::object& payload = Need(data, "payload");
            if (payload.type != msgpack::type::BIN) throw msgpack::type_error();
            const int64_t ts = Need(data, "ts").as<int64_t>();
            device_db::media::Packet p(device_db::media::Packet::Audio,
                                       reinterpret_cast<const uint8_t*>(payload.via.bin.ptr), payload.via.bin.size, ts,
                                       0);
            if (handler_) handler_->WriteMedia(p);
            return;
        } else if (type == "v_info") {
            const int32_t codec = kdsp::GetVideoCodecIdFromStr(Text(Need(data, "codec")));
            uint64_t held = 0;
            if (codec == -1) {
                if (badParams_.Allow(&held))
                    VID_LOG(Error) << "SetVideoSettings(): bad video params: " << utils::msgpack::ToText(data)
                                   << utils::LogRepeats(held);
            } else {
                int32_t w = Need(data, "width").as<int32_t>();
                int32_t h = Need(data, "height").as<int32_t>();
                if (w < 1 || h < 1) w = h = 0;
                device_db::media::StreamParams params;
                params.video = cc_stream::VideoParams(codec, w, h);
                if (handler_) handler_->SetStreamParams(params);
                videoSeen_ = true;
            }
        } else if (type == "a_info") {
            if (!settings_.audio_enabled) {
                audioSeen_ = true;
            } else {
                const int64_t channels = Need(data, "channels").as<int64_t>();
                const uint32_t format = kdsp::GetSampleFormatIdFromStr(Text(Need(data, "sample_format")));
                const int64_t rate = Need(data, "sample_rate").as<int64_t>();
                const int32_t codec = kdsp::GetAudioCodecIdFromStr(Text(Need(data, "codec")));
                uint64_t held = 0;
                if (channels < 1 || format == 0 || rate < 1 || codec == -1) {
                    if (badParams_.Allow(&held))
                        VID_LOG(Error) << "SetAudioSettings(): bad audio params: " << utils::msgpack::ToText(data)
                                       << utils::LogRepeats(held);
                } else {
                    device_db::media::StreamParams params;
                    cc_stream::AudioParamsExt a;
                    a.codec = codec;
                    a.sampleRate = uint32_t(rate);
                    a.channels = uint32_t(channels);
                    a.sampleFormat = format;
                    params.audio = a;
                    if (handler_) handler_->SetStreamParams(params);
                    audioSeen_ = true;
                }
            }
        } else {
            uint64_t held = 0;
            if (unknownSlices_.Allow(&held))
                VID_LOG(Warning) << "OnVideoGetResponse(): unexpected response type: " << type
                                 << utils::LogRepeats(held);
        }
        if (response.IsLast()) VID_LOG(Info) << "OnVideoGetResponse(): no more data";
    }

    boost::shared_ptr<kdsp::Endpoint> endpoint_;
    bool audioSeen_ = false;
    bool videoSeen_ = false;
    std::string target_, profile_, method_;
    device_db::media::SourceSettings settings_;
    device_db::media::Handler* handler_ = nullptr;
    uint64_t consumed_ = 0;
    // A video frame came since the stream last ended.
    std::atomic<bool> delivered_{false};

    // Guards the members below; never held while a request is cancelled.
    std::mutex lock_;
    Session session_;
    bool stopping_ = false;
    int failures_ = 0;        // asks in a row that brought no frame
    // The lines of the ends in a row, kept across Start, so a restart does
    // not repeat them.
    utils::LogKindLimit failureLines_;
    device_db::media::ReopenScheduler::Id scheduled_ = 0;  // the ask to come; 0: none
    // What the device sends that cannot be used, for the life of the source.
    utils::LogLimit badSlices_, unknownSlices_, badParams_;
};

// ---------------------------------------------------------------- events

// Retry delays of a failed subscription.
const unsigned kFirstRetryMs = 1000;
const unsigned kLastRetryMs = 30000;

class EventSource : public device_db::event::Source, public boost::enable_shared_from_this<EventSource> {
public:
    EventSource(const boost::shared_ptr<kdsp::Endpoint>& ep, const device_db::event::SourceSettings& s)
        : endpoint_(ep), settings_(s) {}
    ~EventSource() override { Stop(); }

    void Start(const boost::function<void(device_db::event::Event&)>& sink) override {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (!sink_.empty()) throw std::runtime_error("already started");
        if (sink.empty()) throw std::runtime_error("empty handler");
        {
            std::lock_guard<std::mutex> deliver(sinkLock_);
            sink_ = sink;
        }
        stopping_ = false;
        retryMs_ = kFirstRetryMs;
        request_ = MakeRequest();
        if (!request_) {
            std::lock_guard<std::mutex> deliver(sinkLock_);
            sink_.clear();
            throw std::runtime_error("failed to send 'events.subscribe' request");
        }
    }

    void Stop() override {
        boost::shared_ptr<utils::AsyncTimerCtl> timer;
        stopping_ = true;
        {
            std::lock_guard<std::recursive_mutex> lock(lock_);
            if (sink_.empty()) return;
            if (request_) request_->Cancel();
            request_.reset();
            {
                std::lock_guard<std::mutex> deliver(sinkLock_);
                sink_.clear();
            }
            timer.swap(timer_);
        }
        // The timer's callback only tries the lock, so this wait is short.
        if (timer) timer->Stop();
    }

private:
    boost::shared_ptr<kdsp::Request> MakeRequest() {
        kdsp::Request::Data d("events.subscribe", 2);
        kdsp::Request::Data::Packer& pk = d.GetPacker();
        pk.pack(std::string("targets"));
        pk.pack_array(static_cast<uint32_t>(settings_.channels.size() + 1));
        pk.pack(std::string());
        for (const auto& c : settings_.channels) {
            if (c.first.empty()) {
                MD_LOG(Error) << "MakeRequest(): got empty target name!";
                return boost::shared_ptr<kdsp::Request>();
            }
            pk.pack(c.first);
        }
        pk.pack(std::string("events"));
        pk.pack_array(1);
        pk.pack(std::string("*"));
        boost::weak_ptr<EventSource> weak = shared_from_this();
        return endpoint_->CreateRequest(
            std::move(d),
            [weak](kdsp::Request& r) {
                if (auto self = weak.lock()) self->OnEventReceived(r);
            },
            kdsp::Normal, 0, kdsp::Window(kReceiveWindow));
    }

    void OnEventReceived(kdsp::Request& request) {
        for (;;) {
            kdsp::Response response;
            const kdsp::Error rc = request.Recv(response, true, 0);
            if (rc == kdsp::NoData) return;
            if (rc == kdsp::Ok) {
                try {
                    Deliver(response.AsObject());
                } catch (const std::exception& e) {
                    uint64_t held = 0;
                    if (badEvents_.Allow(&held))
                        MD_LOG(Error) << "OnEventReceived(): bad event: " << e.what() << utils::LogRepeats(held);
                }
                continue;
            }
            if (rc == kdsp::Cancelled) {
                MD_LOG(Info) << "event session was cancelled";
                return;
            }
            request.Cancel();
            ScheduleResubscribe(rc);
            return;
        }
    }

    void Deliver(const msgpack::object& o) {
        if (o.type != msgpack::type::MAP) throw msgpack::type_error();
        const std::string target = Text(Need(o, "target"));
        if (!settings_.channels.count(target)) {
            uint64_t held = 0;
            if (badEvents_.Allow(&held))
                MD_LOG(Error) << "OnEventReceived(): bad target: " << target << utils::LogRepeats(held);
            return;
        }
        if (orv_log_logger__kdsp_md().HasSink(::orvlog::Debug)) {
            // Events may carry pictures: the log shows their beginning only.
            std::string text = utils::msgpack::ToText(o);
            if (text.size() > 512) text = text.substr(0, 512) + "... (" + std::to_string(text.size()) + " bytes)";
            MD_LOG(Debug) << "OnEventReceived(): new event\n" << text;
        }
        device_db::event::Event e;
        e.type = Text(Need(o, "name"));
        e.channel = target.empty() ? "device" : target;
        e.time_ms = Need(o, "ts").as<int64_t>();
        if (e.type == "alarm")
            e.type = "alert";
        else if (e.type.compare(0, 3, "vca") == 0)
            e.type = "orv." + e.type;
        if (const msgpack::object* data = kdsp::detail::FindKey(o, "data", 4)) data->convert(e.data);
        retryMs_ = kFirstRetryMs;  // a working subscription resets the back-off
        // Not under lock_: Start and Resubscribe hold it while the request
        // they make may already bring its first events, and Stop while it
        // cancels the request, which waits for this callback.
        std::lock_guard<std::mutex> deliver(sinkLock_);
        if (!sink_.empty()) sink_(e);
    }

    // A failed subscription is made again after a delay that doubles from
    // 1 s up to 30 s, so a device that refuses at once is not flooded.
    void ScheduleResubscribe(kdsp::Error rc) {
        std::unique_lock<std::recursive_mutex> lock(lock_, std::try_to_lock);
        if (!lock.owns_lock() || sink_.empty()) return;  // a Stop is running
        const unsigned delay = retryMs_;
        retryMs_ = std::min(kLastRetryMs, retryMs_ * 2);
        MD_LOG(Error) << "event session failed with error " << int(rc) << ", resubscribing after " << delay << " ms";
        boost::weak_ptr<EventSource> weak = shared_from_this();
        timer_ = utils::StartAsyncTimer(delay, delay, [weak, rc](unsigned*) {
            auto self = weak.lock();
            return self && self->Resubscribe(rc);
        });
    }

    // On the timer's thread; true asks to be called again.
    bool Resubscribe(kdsp::Error rc) {
        std::unique_lock<std::recursive_mutex> lock(lock_, std::try_to_lock);
        if (!lock.owns_lock()) return !stopping_.load();
        if (sink_.empty()) return false;
        request_ = MakeRequest();
        if (request_)
            MD_LOG(Error) << "event session failed with error " << int(rc) << " but was successfully restored";
        else
            MD_LOG(Error) << "event session failed with error " << int(rc) << " and couldn't be restored";
        return false;
    }

    boost::shared_ptr<kdsp::Endpoint> endpoint_;
    device_db::event::SourceSettings settings_;
    boost::shared_ptr<kdsp::Request> request_;
    boost::function<void(device_db::event::Event&)> sink_;  // set and cleared under both locks
    std::recursive_mutex lock_;
    std::mutex sinkLock_;  // orders the sink's calls with its setting and clearing
    boost::shared_ptr<utils::AsyncTimerCtl> timer_;
    std::atomic<bool> stopping_{false};
    unsigned retryMs_ = kFirstRetryMs;
    utils::LogLimit badEvents_;  // what the device sends that cannot be used
};

}  // namespace

struct Protocol::Private {
    std::vector<std::string> names{"kdsp", "kdsp-local", "kdsp_local"};
    boost::shared_ptr<kdsp::Service> service;
};

Protocol::Protocol(const boost::shared_ptr<kdsp::Service>& service) : d_(new Private) {
    if (!service) throw std::runtime_error("service is nullptr");
    d_->service = service;
}

Protocol::~Protocol() = default;

std::vector<std::string> Protocol::GetNames() const { return d_->names; }

boost::shared_ptr<device_db::Service> Protocol::GetService(const device_db::ServiceSettings& settings) {
    const std::string_view type = settings.GetServiceType();
    if (type == "media") {
        const auto& s = dynamic_cast<const device_db::media::SourceSettings&>(settings);
        const utils::Url url = ParseUrl(s.url);
        boost::shared_ptr<kdsp::Endpoint> ep = d_->service->GetEndpoint(url, kMtu, "");
        if (!ep) throw std::runtime_error("Endpoint not found");
        return boost::make_shared<MediaSource>(ep, s, url);
    }
    if (type == "events") {
        const auto& s = dynamic_cast<const device_db::event::SourceSettings&>(settings);
        const utils::Url url = ParseUrl(s.url);
        boost::shared_ptr<kdsp::Endpoint> ep = d_->service->GetEndpoint(url, kMtu, "");
        if (!ep) throw std::runtime_error("Endpoint not found");
        device_db::event::SourceSettings copy = s;
        if (copy.channels.size() == 1 && copy.channels.begin()->first.empty()) {
            utils::StringPairList q;
            url.DissectQuery(&q);
            std::string target;
            q.Value("target", &target);
            device_db::event::ChannelSettings ch = copy.channels.begin()->second;
            copy.channels.clear();
            copy.channels[target] = ch;
        }
        return boost::make_shared<EventSource>(ep, copy);
    }
    return boost::shared_ptr<device_db::Service>();
}

}  // namespace kdsp_mod
