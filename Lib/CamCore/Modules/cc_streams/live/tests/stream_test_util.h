// Helpers of the live-stream tests: a recorder of bus messages, a source the
// test drives by hand (scheme "fake"), H.264 frames made by ffmpeg, and the
// clock shift that moves the streams' monotonic clock.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <json/json.h>

#include <device_db/media.h>
#include <device_db/protocol_manager.h>
#include <flv_test_util.h>
#include <kvtest/kvtest.h>
#include <utils/mbus/msgbus.h>

#include "cc_streams/media_source_manager.h"
#include "cc_streams/media_stream_manager.h"
#include "cc_streams/stream_common.h"
#include "cc_streams/video_input_device.h"
#include <device_db/default_protocols.h>

namespace st {

using Bytes = std::vector<uint8_t>;

// Records every message whose type starts with the pattern (without "*").
class BusRecorder {
public:
    BusRecorder(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const std::string& prefix) : bus_(bus) {
        static std::atomic<int> n{0};
        const std::string ctx = "rec_ctx_" + std::to_string(n++);
        bus_->CreateContext(ctx, boost::none, utils::mbus::GroupParams::kRefuse);
        id_ = bus_->Subscribe(utils::mbus::SbsParams(prefix + "*", ctx,
                                                     boost::bind(&BusRecorder::On, this, boost::placeholders::_1), 0),
                              true);
    }
    ~BusRecorder() { id_.Unsubscribe(); }
    std::vector<std::string> Types() {
        std::lock_guard<std::mutex> l(m_);
        return types_;
    }
    size_t Count(const std::string& type) {
        std::lock_guard<std::mutex> l(m_);
        size_t c = 0;
        for (auto& t : types_) c += (t == type);
        return c;
    }
    // The JSON payload of the last message of that type (null when none).
    Json::Value Last(const std::string& type) {
        std::lock_guard<std::mutex> l(m_);
        for (size_t i = types_.size(); i-- > 0;)
            if (types_[i] == type) return payloads_[i];
        return Json::Value();
    }
    // The payload of the last message of that type whose "data" has the
    // member: one section of the stream information among the others.
    Json::Value LastWith(const std::string& type, const char* member) {
        std::lock_guard<std::mutex> l(m_);
        for (size_t i = types_.size(); i-- > 0;)
            if (types_[i] == type && payloads_[i]["data"].isMember(member)) return payloads_[i];
        return Json::Value();
    }
    // The JSON payloads of the messages of that type, in order.
    std::vector<Json::Value> Payloads(const std::string& type) {
        std::lock_guard<std::mutex> l(m_);
        std::vector<Json::Value> out;
        for (size_t i = 0; i < types_.size(); ++i)
            if (types_[i] == type) out.push_back(payloads_[i]);
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> l(m_);
        types_.clear();
        payloads_.clear();
    }

private:
    utils::mbus::HandlerResult On(const boost::shared_ptr<utils::mbus::Msg>& msg) {
        std::lock_guard<std::mutex> l(m_);
        types_.emplace_back(msg->GetType().data(), msg->GetType().size());
        const Json::Value* v = msg->GetDataTypeInfo() == typeid(Json::Value) ? msg->GetData<Json::Value>() : nullptr;
        payloads_.push_back(v ? *v : Json::Value());
        return utils::mbus::kKeepSubscription;
    }
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    utils::mbus::SbsId id_;
    std::mutex m_;
    std::vector<std::string> types_;
    std::vector<Json::Value> payloads_;
};

// A source the test feeds by hand.
class FakeSource : public device_db::media::Source, public device_db::media::SourceWithCaps {
public:
    explicit FakeSource(int caps = 0) : caps_(caps) {}
    void Start(const boost::shared_ptr<device_db::media::Handler>& handler) override {
        std::lock_guard<std::mutex> l(m_);
        ++starts;
        if (failStart) throw std::runtime_error("fake: refused");
        if (handler_) throw std::runtime_error("fake: already in use");
        handler_ = handler;
    }
    // As a real source: once Stop returns, no packet of this start is
    // delivered any more (a delivery under way is waited for).
    void Stop() override {
        std::lock_guard<std::recursive_mutex> d(deliver_);
        std::lock_guard<std::mutex> l(m_);
        ++stops;
        handler_.reset();
    }
    int GetCaps() override { return caps_; }
    bool Running() {
        std::lock_guard<std::mutex> l(m_);
        return bool(handler_);
    }
    boost::shared_ptr<device_db::media::Handler> Handler() {
        std::lock_guard<std::mutex> l(m_);
        return handler_;
    }
    void Params(const device_db::media::StreamParams& p) {
        std::lock_guard<std::recursive_mutex> d(deliver_);
        if (auto h = Handler()) h->SetStreamParams(p);
    }
    void Video(const Bytes& data, bool key, int64_t time) {
        std::lock_guard<std::recursive_mutex> d(deliver_);
        if (auto h = Handler()) h->WriteMedia(device_db::media::Packet(0, data.data(), data.size(), time, key ? 1 : 0));
    }
    void Audio(const Bytes& data, int64_t time) {
        std::lock_guard<std::recursive_mutex> d(deliver_);
        if (auto h = Handler()) h->WriteMedia(device_db::media::Packet(1, data.data(), data.size(), time, 0));
    }
    // The stream stopped, as a network source says it before it asks the camera again by itself.
    void Stopped(const std::string& why) {
        std::lock_guard<std::recursive_mutex> d(deliver_);
        device_db::media::SourceError e;
        e.code = device_db::media::SourceError::Connection;
        e.message = why;
        e.stopped = true;
        if (auto h = Handler()) h->NotifyError(e);
    }
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<bool> failStart{false};

private:
    int caps_;
    std::mutex m_;
    // Held while a packet is delivered and by Stop; recursive, for a handler
    // that stops its source from within a delivery.
    std::recursive_mutex deliver_;
    boost::shared_ptr<device_db::media::Handler> handler_;
};

// Serves "fake://<name>" with one FakeSource per name.
class FakeProtocol : public device_db::MediaOnlyProtocol {
public:
    FakeProtocol() : MediaOnlyProtocol({"fake"}) {}
    boost::shared_ptr<device_db::media::Source> GetMediaSource(const device_db::media::SourceSettings& s) override {
        std::lock_guard<std::mutex> l(m_);
        if (s.url.find("throw") != std::string::npos) throw std::runtime_error("fake: bad source");
        if (s.url.find("none") != std::string::npos) return nullptr;
        auto& src = sources_[s.url];
        if (!src) src = boost::make_shared<FakeSource>(s.url.find("raw") != std::string::npos ? 1 : 0);
        return src;
    }
    boost::shared_ptr<FakeSource> Get(const std::string& url) {
        std::lock_guard<std::mutex> l(m_);
        return sources_[url];
    }

private:
    std::mutex m_;
    std::map<std::string, boost::shared_ptr<FakeSource>> sources_;
};

// H.264 access units (Annex B) of a 320x240 clip made by ffmpeg: a key frame
// every 5 frames, the first with its parameter sets.
struct H264Clip {
    std::vector<Bytes> frames;
    std::vector<bool> keys;
};
// Splits an Annex-B H.264 stream into access units.
inline H264Clip SplitAccessUnits(const Bytes& all) {
    H264Clip c;
    std::vector<Bytes> au;
    bool hasSlice = false, key = false;
    auto flush = [&] {
        if (!au.empty() && hasSlice) {
            c.frames.push_back(flvtest::JoinAnnexB(au));
            c.keys.push_back(key);
        }
        au.clear();
        hasSlice = key = false;
    };
    for (const Bytes& u : flvtest::SplitAnnexB(all)) {
        const int type = u.empty() ? 0 : (u[0] & 0x1f);
        if ((type == 7 || type == 9 || ((type == 1 || type == 5) && hasSlice))) flush();
        if (type == 1 || type == 5) hasSlice = true;
        if (type == 5) key = true;
        au.push_back(u);
    }
    flush();
    return c;
}
inline const H264Clip& Clip() {
    static const H264Clip clip = SplitAccessUnits(
        flvtest::MakeBytes("streams_320x240.h264", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v",
                                                    "20", "-c:v", "libx264", "-g", "5", "-bf", "0", "-threads", "1",
                                                    "-f", "h264"}));
    return clip;
}

// Moves the streams' monotonic clock for the life of the object.
class ClockShift {
public:
    explicit ClockShift(int64_t ms = 0) { Set(ms); }
    ~ClockShift() {
        cc_stream::HoldClockForTests(false);
        cc_stream::SetClockShiftForTests(0);
    }
    void Set(int64_t ms) { cc_stream::SetClockShiftForTests(ms); }
    // From now on only Set moves the streams' clock: what a check sees no
    // longer depends on how long the test itself took to get there.
    void Hold() { cc_stream::HoldClockForTests(true); }
};

// The threads of this process.
inline int ThreadCount() {
    std::string status = kvtest::ReadFile("/proc/self/status");
    const size_t p = status.find("Threads:");
    return p == std::string::npos ? -1 : std::stoi(status.substr(p + 8));
}

// The live road of the core: driver registry with the default protocols,
// source manager, stream registry and device controls on one core bus.
struct Core {
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    std::shared_ptr<device_db::ProtocolManager> protocols = [] {
        auto p = std::make_shared<device_db::ProtocolManager>();
        device_db::AddDefaultProtocols(*p);
        return p;
    }();
    cc_stream::MediaSourceManager sources{bus, protocols, nullptr};
    cc_stream::MediaStreamManager streams;
    cc_stream::VideoInputDeviceManager devices{bus, &streams};

    std::shared_ptr<cc_stream::MediaStream> Add(const utils::StreamId& id, StreamQuality q,
                                                const std::string& url) {
        cc_stream::MediaStreamSettings s;
        s.key = cc_stream::StreamKey(id, q);
        s.name = "camera " + std::to_string(id.AsInt());
        cc_stream::MediaSourceSettings src;
        src.primary.url = url;
        auto w = sources.AddStreamWithSource(s, src);
        if (!w || !devices.AddVideoInputDevice(w)) return nullptr;
        return w->GetStream();
    }
    ~Core() {
        devices.StopAll();
        devices.DeleteAll();
        streams.ResetAll();
    }
};

}  // namespace st
