// Recording playback over GStreamer's rtspsrc: it speaks RTSP over TCP with
// Digest, lets the PLAY request carry a clock range and extra headers
// (before-send), and depayloads every common codec. The streaming threads
// hand samples to the session's own thread through a bounded queue, so the
// callbacks arrive in order on one thread.
#include "playback_session.h"

#include "decoding_order.h"
#include "origin.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/rtsp/gstrtspmessage.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include <mediacodec/codec_types.h>
#include <orvlog/logger.h>
#include <utils/log_limit.h>
#include <utils/thread_join.h>
#include <utils/time.h>
#include <utils/url.h>

ORV_LOG_DECLARE_LOGGER(rtspfeed);

#define PLAY_LOG(sev) ORV_LOG(rtspfeed, ::orvlog::sev) << "<rtspfeed_play> "

namespace rtspfeed {

namespace {

// GStreamer hands the session (and the data of each sink's callbacks) to the
// threads of its pools, which it may have started for an earlier session,
// through GLib's own locks; ThreadSanitizer does not see those. HandOver
// before the hand-over and TakeOver in the callback state it for that tool;
// they do nothing in other builds.
inline void HandOver(void* p) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(p);
#else
    (void)p;
#endif
}
inline void TakeOver(void* p) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(p);
#else
    (void)p;
#endif
}

std::once_flag gstInit;
bool gstReady = false;

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    const size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool IsToken(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c <= 32 || c >= 127 || c == ':') return false;
    return true;
}

bool IsClockText(const std::string& s) {
    for (unsigned char c : s)
        if (!((c >= '0' && c <= '9') || c == 'T' || c == 'Z' || c == '.')) return false;
    return true;
}

bool AddLines(const std::string& text, std::vector<std::pair<std::string, std::string>>* out, std::string* why) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        if (line.empty()) continue;
        if (line.find_first_of("\r\n") != std::string::npos) {
            *why = "a header line holds a lone CR or LF";
            return false;
        }
        const size_t colon = line.find(':');
        const std::string name = colon == std::string::npos ? std::string() : Trim(line.substr(0, colon));
        if (!IsToken(name)) {
            *why = "a header line has no name";
            return false;
        }
        const std::string value = Trim(line.substr(colon + 1));
        for (unsigned char c : value)
            if (c < 32 && c != '\t') {
                *why = "a header value holds a control character";
                return false;
            }
        out->emplace_back(name, value);
    }
    return true;
}

int64_t ClockMs(const std::string& text) {
    struct tm t = {};
    int y, mo, d, h, mi, s;
    if (std::sscanf(text.c_str(), "%4d%2d%2dT%2d%2d%2d", &y, &mo, &d, &h, &mi, &s) != 6) return -1;
    t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
    const time_t v = utils::TmToTimeT(&t, true);
    return v < 0 ? -1 : int64_t(v) * 1000;
}

}  // namespace

bool IsPlayback(const CRTSPParameters& p) {
    return !p.range_start.empty() || !p.headers.empty() || p.onvif_replay || p.scale > 0;
}

bool BuildPlayHeaders(const CRTSPParameters& p, std::vector<std::pair<std::string, std::string>>* out,
                      std::string* why) {
    const size_t crlf = p.range_end.find("\r\n");
    const std::string end = p.range_end.substr(0, crlf);
    if (!p.range_start.empty()) {
        if (!IsClockText(p.range_start) || !IsClockText(end)) {
            *why = "the clock range is not a UTC time";
            return false;
        }
        out->emplace_back("Range", "clock=" + p.range_start + "-" + end);
    }
    if (crlf != std::string::npos && !AddLines(p.range_end.substr(crlf + 2), out, why)) return false;
    if (!AddLines(p.headers, out, why)) return false;
    if (p.scale > 0 && p.scale != 1.0) {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", p.scale);
        out->emplace_back("Scale", text);
    }
    return true;
}

namespace {

class PlaybackSession : public CRtspFeedControlBase {
public:
    PlaybackSession(const CRTSPParameters& p, std::vector<std::pair<std::string, std::string>> headers)
        : params_(p), headers_(std::move(headers)) {
        baseMs_ = ClockMs(p.range_start);
        if (baseMs_ < 0) baseMs_ = utils::GetLocalTimeInMs();
        thread_ = std::thread([this] { Run(); });
    }

    void Release() override {
        {
            std::lock_guard<std::mutex> l(mutex_);
            stop_ = true;
        }
        cond_.notify_all();
        if (thread_.get_id() == std::this_thread::get_id()) {
            selfDelete_ = true;
            utils::JoinThread(thread_);  // joined once it has ended, which deletes this
            return;
        }
        thread_.join();
        delete this;
    }

private:
    struct Sink {
        GstElement* appsink;
        bool video;
        int codec;
        bool announced;
        // The track's first RTP packet: its time stamp in the pipeline and,
        // with the track's RTP-Info time (timed), how far after the play's
        // start it lies.
        GstClockTime firstPts = GST_CLOCK_TIME_NONE;
        bool timed = false;
        int64_t offsetMs = 0;
    };
    struct Item {
        size_t sink;
        GstSample* sample;
    };

    static const size_t kMaxQueued = 256;

    std::string Logged() const { return utils::PrepareUrlForLogging(params_.url); }

    void Run() {
        int result = 0;
        bool refused = false;
        if (!params_.callback->RTSPOnStart()) {
            refused = true;
        } else {
            result = Play();
        }
        bool released;
        {
            std::lock_guard<std::mutex> l(mutex_);
            released = stop_;
        }
        Teardown();
        if (!refused && !released) {
            params_.callback->RTSPOnStopWithResult(result);
            params_.callback->RTSPOnStop();
        }
        if (selfDelete_) delete this;
    }

    void Teardown() {
        {
            std::lock_guard<std::mutex> l(mutex_);
            stop_ = true;  // releases streaming threads blocked on a full queue
        }
        cond_.notify_all();
        if (pipeline_) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
            pipeline_ = nullptr;
        }
        for (Item& it : queue_) gst_sample_unref(it.sample);
        queue_.clear();
        for (auto& it : ordered_)
            for (Held& h : it.second.held) gst_sample_unref(h.sample);
        ordered_.clear();
    }

    int Play() {
        utils::Url url;
        if (!url.Parse(params_.url, true) || (url.Scheme() != "rtsp" && url.Scheme() != "rtsps")) {
            PLAY_LOG(Error) << "Open: not an RTSP URL: " << Logged();
            return -22;
        }
        std::string user, password;
        utils::ParseUrlEscapedUserInfo(url.UserInfo(), &user, &password);
        const std::string location =
            utils::BuildUrl(url.Scheme(), "", url.Host(), url.Port(), url.Path(), url.Query(), "");

        pipeline_ = gst_pipeline_new(nullptr);
        GstElement* src = gst_element_factory_make("rtspsrc", nullptr);
        if (!pipeline_ || !src) {
            PLAY_LOG(Error) << "Open: GStreamer's rtspsrc is not installed";
            if (src) gst_object_unref(src);
            return -1;
        }
        g_object_set(src, "location", location.c_str(), "latency", 100u, "tcp-timeout",
                     guint64(params_.timeout_ms) * 1000, nullptr);
        if (!user.empty()) {
            g_object_set(src, "user-id", user.c_str(), "user-pw", password.c_str(), nullptr);
            credentialsOrigin_ = rtspfeed::Origin(location);
        }
        gst_util_set_object_arg(G_OBJECT(src), "protocols", "tcp");
        gst_util_set_object_arg(G_OBJECT(src), "buffer-mode", "none");
        g_signal_connect(src, "before-send", G_CALLBACK(&PlaybackSession::OnBeforeSend), this);
        g_signal_connect(src, "pad-added", G_CALLBACK(&PlaybackSession::OnPadAdded), this);
        gst_bin_add(GST_BIN(pipeline_), src);

        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, &PlaybackSession::OnBusMessage, this, nullptr);
        gst_object_unref(bus);

        HandOver(this);
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            PLAY_LOG(Warning) << "Open: " << Logged() << ": the pipeline does not start";
            return -1;
        }
        int64_t lastActivity = utils::GetMonotonicTimeInMs();
        std::unique_lock<std::mutex> l(mutex_);
        for (;;) {
            if (stop_) return 0;
            if (!queue_.empty()) {
                Item it = queue_.front();
                queue_.pop_front();
                Sink sink = sinks_[it.sink];
                l.unlock();
                cond_.notify_all();
                Deliver(it.sink, sink, it.sample);
                gst_sample_unref(it.sample);
                lastActivity = utils::GetMonotonicTimeInMs();
                l.lock();
                continue;
            }
            if (finished_) {
                l.unlock();
                FlushHeld();
                l.lock();
                if (result_ != 0) PLAY_LOG(Warning) << "Play: " << Logged() << ": " << errorText_;
                return result_;
            }
            if (utils::GetMonotonicTimeInMs() - lastActivity > params_.timeout_ms) {
                PLAY_LOG(Warning) << "Play: " << Logged() << ": nothing received for " << params_.timeout_ms << " ms";
                return -110;
            }
            cond_.wait_for(l, std::chrono::milliseconds(200));
        }
    }

    void Deliver(size_t index, const Sink& sink, GstSample* sample) {
        GstBuffer* buf = gst_sample_get_buffer(sample);
        if (!buf) return;
        if (!sink.announced) {
            Announce(index, sink, gst_sample_get_caps(sample));
        }
        GstClockTime ts = GST_BUFFER_PTS(buf);
        if (!GST_CLOCK_TIME_IS_VALID(ts)) ts = GST_BUFFER_DTS(buf);
        int64_t ms = lastMs_;
        if (GST_CLOCK_TIME_IS_VALID(ts)) {
            if (!firstTs_) firstTs_ = ts + 1;
            // Each track counts from its own RTP-Info time: the pipeline
            // starts every track at the same time stamp, whenever its first
            // packet lies (a recorder's sound may begin after its picture).
            // Without RTP-Info the first frame of any track is the start.
            if (sink.timed && GST_CLOCK_TIME_IS_VALID(sink.firstPts))
                ms = baseMs_ + sink.offsetMs + (int64_t(ts) - int64_t(sink.firstPts)) / int64_t(GST_MSECOND);
            else
                ms = baseMs_ + (int64_t(ts) - int64_t(firstTs_ - 1)) / int64_t(GST_MSECOND);
            lastMs_ = ms;
        }
        if (sink.video) {
            // A picture with a decoding time of its own goes out at once,
            // shown that much later; one without, of a codec that may show
            // pictures out of decoding order, gets one derived from the
            // presentation times (GStreamer's H.264 and H.265 depayloaders
            // give none).
            const GstClockTime dts = GST_BUFFER_DTS(buf);
            if (GST_CLOCK_TIME_IS_VALID(dts) && GST_CLOCK_TIME_IS_VALID(GST_BUFFER_PTS(buf))) {
                const int64_t decoded = ms - (int64_t(GST_BUFFER_PTS(buf)) - int64_t(dts)) / int64_t(GST_MSECOND);
                DeliverVideo(buf, std::min(decoded, ms), ms);
                return;
            }
            if (MayReorder(index, sink, gst_sample_get_caps(sample))) {
                Ordered& o = ordered_[index];
                o.held.push_back(Held{gst_sample_ref(sample), ms});
                o.order.Add(ms);
                Release(o);
                return;
            }
            DeliverVideo(buf, ms, ms);
            return;
        }
        GstMapInfo map;
        if (!gst_buffer_map(buf, &map, GST_MAP_READ)) return;
        if (map.size <= params_.audio_buffer_size) {
            params_.callback->RTSPOnNewAudioFrame(map.data, unsigned(map.size), ms);
        }
        gst_buffer_unmap(buf, &map);
    }

    // A picture stamped with its decoding time, shown at shownMs.
    void DeliverVideo(GstBuffer* buf, int64_t decodedMs, int64_t shownMs) {
        GstMapInfo map;
        if (!gst_buffer_map(buf, &map, GST_MAP_READ)) return;
        {
            uint64_t held = 0;
            if (map.size > params_.video_buffer_size) {
                if (oversized_.Allow(&held))
                    PLAY_LOG(Warning) << "Play: " << Logged() << ": a video frame of " << map.size << " bytes dropped"
                                      << utils::LogRepeats(held);
            } else {
                const int key = GST_BUFFER_FLAG_IS_SET(buf, GST_BUFFER_FLAG_DELTA_UNIT) ? 0 : 1;
                const int64_t composition = std::min<int64_t>(std::max<int64_t>(shownMs - decodedMs, 0), INT32_MAX);
                params_.callback->RTSPOnNewVideoFrameWithComposition(map.data, unsigned(map.size), key, decodedMs,
                                                                     int(composition));
            }
        }
        gst_buffer_unmap(buf, &map);
    }

    // Whether the pictures of track `index` may be shown out of decoding
    // order: H.264 of the Baseline profiles and Motion JPEG never are, and
    // go out as they come.
    bool MayReorder(size_t index, const Sink& sink, GstCaps* caps) {
        auto it = reorders_.find(index);
        if (it != reorders_.end()) return it->second;
        bool may = sink.codec != Codecs::Video::MJPEG;
        const GstStructure* s = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
        const char* profile = s ? gst_structure_get_string(s, "profile") : nullptr;
        if (sink.codec == Codecs::Video::H264 && profile &&
            (g_str_equal(profile, "baseline") || g_str_equal(profile, "constrained-baseline")))
            may = false;
        reorders_[index] = may;
        return may;
    }

    struct Held {
        GstSample* sample;
        int64_t shownMs;
    };
    struct Ordered {
        rtspfeed::DecodingOrder order;
        std::deque<Held> held;
    };

    // The held pictures of `o` that have their decoding time go out.
    void Release(Ordered& o) {
        int64_t decoded;
        while (!o.held.empty() && o.order.Take(&decoded)) {
            Held h = o.held.front();
            o.held.pop_front();
            if (GstBuffer* buf = gst_sample_get_buffer(h.sample)) DeliverVideo(buf, decoded, h.shownMs);
            gst_sample_unref(h.sample);
        }
    }

    // The play ended: pictures still held to measure their order go out.
    void FlushHeld() {
        for (auto& it : ordered_) {
            it.second.order.Flush();
            Release(it.second);
        }
    }

    void Announce(size_t index, const Sink& sink, GstCaps* caps) {
        {
            std::lock_guard<std::mutex> l(mutex_);
            sinks_[index].announced = true;
        }
        const GstStructure* s = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
        int a = 0, b = 0;
        if (sink.video) {
            if (s) {
                gst_structure_get_int(s, "width", &a);
                gst_structure_get_int(s, "height", &b);
            }
            params_.callback->RTSPOnVideoStreamType(sink.codec, unsigned(a), unsigned(b));
        } else {
            if (s) {
                gst_structure_get_int(s, "rate", &a);
                gst_structure_get_int(s, "channels", &b);
            }
            params_.callback->RTSPOnAudioStreamType(sink.codec, unsigned(a), unsigned(b), nullptr, 0);
        }
    }

    static gboolean OnBeforeSend(GstElement* src, GstRTSPMessage* msg, gpointer self) {
        TakeOver(self);
        PlaybackSession* s = static_cast<PlaybackSession*>(self);
        GstRTSPMethod method;
        const gchar* uri = nullptr;
        GstRTSPVersion version;
        if (gst_rtsp_message_get_type(msg) != GST_RTSP_MESSAGE_REQUEST ||
            gst_rtsp_message_parse_request(msg, &method, &uri, &version) != GST_RTSP_OK)
            return TRUE;
        // rtspsrc follows a redirect with the credentials it was given and
        // answers the new server's challenge with them: they belong to the
        // host and port they were configured for, so a request elsewhere
        // goes without them.
        if (!s->credentialsOrigin_.empty() && uri && rtspfeed::Origin(uri) != s->credentialsOrigin_) {
            PLAY_LOG(Warning) << "Play: " << s->Logged() << ": " << rtspfeed::RedirectNote(s->params_.url, uri);
            g_object_set(src, "user-id", nullptr, "user-pw", nullptr, nullptr);
            s->credentialsOrigin_.clear();
        }
        if (s->params_.onvif_replay) gst_rtsp_message_add_header(msg, GST_RTSP_HDR_REQUIRE, "onvif-replay");
        if (method != GST_RTSP_PLAY) return TRUE;
        for (const auto& h : s->headers_) {
            if (g_ascii_strcasecmp(h.first.c_str(), "Range") == 0)
                gst_rtsp_message_remove_header(msg, GST_RTSP_HDR_RANGE, -1);
            if (g_ascii_strcasecmp(h.first.c_str(), "Scale") == 0)
                gst_rtsp_message_remove_header(msg, GST_RTSP_HDR_SCALE, -1);
            gst_rtsp_message_add_header_by_name(msg, h.first.c_str(), h.second.c_str());
        }
        return TRUE;
    }

    static GstElement* Chain(const std::string& enc, bool* video, int* codec) {
        struct Known {
            const char* name;
            bool video;
            int codec;
            const char* launch;
        };
        static const Known known[] = {
            {"H264", true, Codecs::Video::H264,
             "rtph264depay ! h264parse config-interval=-1 ! video/x-h264,stream-format=byte-stream,alignment=au"},
            {"H265", true, Codecs::Video::H265,
             "rtph265depay ! h265parse config-interval=-1 ! video/x-h265,stream-format=byte-stream,alignment=au"},
            {"MP4V-ES", true, Codecs::Video::MPEG4, "rtpmp4vdepay"},
            {"JPEG", true, Codecs::Video::MJPEG, "rtpjpegdepay"},
            {"PCMA", false, Codecs::Audio::PCMA, "rtppcmadepay"},
            {"PCMU", false, Codecs::Audio::PCMU, "rtppcmudepay"},
        };
        for (const Known& k : known) {
            if (enc != k.name) continue;
            *video = k.video;
            *codec = k.codec;
            const std::string launch = std::string(k.launch) + " ! appsink name=out sync=false max-buffers=64";
            GError* err = nullptr;
            GstElement* bin = gst_parse_bin_from_description(launch.c_str(), TRUE, &err);
            if (err) g_error_free(err);
            return bin;
        }
        return nullptr;
    }

    static void OnPadAdded(GstElement*, GstPad* pad, gpointer self) {
        TakeOver(self);
        PlaybackSession* s = static_cast<PlaybackSession*>(self);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const GstStructure* st = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
        const char* e = st ? gst_structure_get_string(st, "encoding-name") : nullptr;
        const std::string enc = e ? e : "";
        if (caps) gst_caps_unref(caps);
        bool video = false;
        int codec = -1;
        GstElement* bin = Chain(enc, &video, &codec);
        if (!bin) {
            PLAY_LOG(Warning) << "Play: " << s->Logged() << ": stream \"" << enc << "\" is not played";
            bin = gst_element_factory_make("fakesink", nullptr);
            if (!bin) return;
        } else {
            GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "out");
            size_t index;
            {
                std::lock_guard<std::mutex> l(s->mutex_);
                index = s->sinks_.size();
                s->sinks_.push_back(Sink{sink, video, codec, false});
            }
            GstAppSinkCallbacks cbs = {};
            cbs.new_sample = &PlaybackSession::OnNewSample;
            auto* data = new std::pair<PlaybackSession*, size_t>(s, index);
            HandOver(data);
            gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cbs, data,
                                       [](gpointer p) { delete static_cast<std::pair<PlaybackSession*, size_t>*>(p); });
            gst_object_unref(sink);
            auto* first = new std::pair<PlaybackSession*, size_t>(s, index);
            HandOver(first);
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &PlaybackSession::OnFirstRtp, first,
                              [](gpointer p) { delete static_cast<std::pair<PlaybackSession*, size_t>*>(p); });
        }
        gst_bin_add(GST_BIN(s->pipeline_), bin);
        gst_element_sync_state_with_parent(bin);
        GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
        if (sinkPad) {
            if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK)
                PLAY_LOG(Warning) << "Play: " << s->Logged() << ": stream \"" << enc << "\" does not link";
            gst_object_unref(sinkPad);
        }
    }

    // The first RTP packet of a track, before it is depayloaded: its RTP
    // time against the track's RTP-Info time (the caps' clock-base).
    static GstPadProbeReturn OnFirstRtp(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        TakeOver(data);
        auto* d = static_cast<std::pair<PlaybackSession*, size_t>*>(data);
        PlaybackSession* s = d->first;
        TakeOver(s);
        GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buf) return GST_PAD_PROBE_OK;
        GstClockTime pts = GST_BUFFER_PTS(buf);
        if (!GST_CLOCK_TIME_IS_VALID(pts)) pts = GST_BUFFER_DTS(buf);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (!GST_CLOCK_TIME_IS_VALID(pts) || !gst_rtp_buffer_map(buf, GST_MAP_READ, &rtp)) return GST_PAD_PROBE_OK;
        const guint32 rtpTime = gst_rtp_buffer_get_timestamp(&rtp);
        gst_rtp_buffer_unmap(&rtp);
        guint base = 0;
        gint rate = 0;
        GstCaps* caps = gst_pad_get_current_caps(pad);
        const GstStructure* st = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
        const bool timed = st && gst_structure_get_uint(st, "clock-base", &base) &&
                           gst_structure_get_int(st, "clock-rate", &rate) && rate > 0;
        if (caps) gst_caps_unref(caps);
        std::lock_guard<std::mutex> l(s->mutex_);
        Sink& sink = s->sinks_[d->second];
        sink.firstPts = pts;
        sink.timed = timed;
        // The difference as a signed 32-bit count: RTP times wrap.
        if (timed) sink.offsetMs = int64_t(int32_t(rtpTime - base)) * 1000 / rate;
        return GST_PAD_PROBE_REMOVE;
    }

    static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer data) {
        TakeOver(data);
        auto* d = static_cast<std::pair<PlaybackSession*, size_t>*>(data);
        PlaybackSession* s = d->first;
        TakeOver(s);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_ERROR;
        std::unique_lock<std::mutex> l(s->mutex_);
        // A full queue holds the sender back rather than losing frames.
        s->cond_.wait(l, [s] { return s->stop_ || s->queue_.size() < kMaxQueued; });
        if (s->stop_) {
            gst_sample_unref(sample);
            return GST_FLOW_FLUSHING;
        }
        s->queue_.push_back(Item{d->second, sample});
        l.unlock();
        s->cond_.notify_all();
        return GST_FLOW_OK;
    }

    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* msg, gpointer self) {
        TakeOver(self);
        PlaybackSession* s = static_cast<PlaybackSession*>(self);
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS || GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
            int result = 0;
            std::string text = "end of stream";
            if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                GError* err = nullptr;
                gchar* debug = nullptr;
                gst_message_parse_error(msg, &err, &debug);
                result = -1;
                if (err && err->domain == GST_RESOURCE_ERROR) {
                    if (err->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED) result = 401;
                    if (err->code == GST_RESOURCE_ERROR_NOT_FOUND) result = 404;
                }
                text = err && err->message ? err->message : "error";
                if (err) g_error_free(err);
                g_free(debug);
            }
            {
                std::lock_guard<std::mutex> l(s->mutex_);
                if (!s->finished_) {
                    s->finished_ = true;
                    s->result_ = result;
                    s->errorText_ = text;
                }
            }
            s->cond_.notify_all();
        }
        return GST_BUS_DROP;
    }

    CRTSPParameters params_;
    std::vector<std::pair<std::string, std::string>> headers_;
    // Where the credentials may go; empty once they are dropped (or with
    // none). Written before the pipeline starts, then on rtspsrc's thread.
    std::string credentialsOrigin_;
    int64_t baseMs_ = 0;
    uint64_t firstTs_ = 0;  // first time stamp + 1; 0 before the first
    int64_t lastMs_ = 0;
    // Video tracks by sink index, on the delivering thread: whether their
    // pictures may be reordered, and those held for their decoding times.
    std::map<size_t, bool> reorders_;
    std::map<size_t, Ordered> ordered_;
    GstElement* pipeline_ = nullptr;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<Item> queue_;
    std::vector<Sink> sinks_;
    bool stop_ = false;
    bool finished_ = false;
    int result_ = 0;
    std::string errorText_;
    std::atomic<bool> selfDelete_{false};
    utils::LogLimit oversized_;  // frames the recorder sends larger than the buffer
    std::thread thread_;
};

}  // namespace

CRtspFeedControlBase* OpenPlaybackSession(const CRTSPParameters& params) {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string why;
    if (!BuildPlayHeaders(params, &headers, &why)) {
        PLAY_LOG(Error) << "Open: " << utils::PrepareUrlForLogging(params.url) << ": " << why;
        return nullptr;
    }
    std::call_once(gstInit, [] { gstReady = gst_init_check(nullptr, nullptr, nullptr); });
    if (!gstReady) {
        PLAY_LOG(Error) << "Open: GStreamer does not initialise";
        return nullptr;
    }
    try {
        return new PlaybackSession(params, std::move(headers));
    } catch (const std::exception& e) {
        PLAY_LOG(Error) << "Open: " << utils::PrepareUrlForLogging(params.url) << ": " << e.what();
        return nullptr;
    }
}

}  // namespace rtspfeed
