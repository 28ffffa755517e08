// The live streams in their places: the stream registry and device controls
// (kMediaStreams), the source manager that makes streams with their sources
// (kSourceManager), the stream watch (kStreamWatch), the decoder and
// converter pools with the readers' transcoder over them (kStreamPools) and
// the raw-stream encoder control (kRawEncoder). They share one set of objects
// per core bus. Raw sources get the streams module's own raw streams; the
// driver registry also serves "viewport" streams, fed from inside the process.
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include <boost/make_shared.hpp>

#include <cc_streams/camera_names.h>
#include <cc_streams/media_source_manager.h>
#include <cc_streams/media_stream.h>
#include <cc_streams/media_stream_manager.h>
#include <cc_streams/osd_model_settings.h>
#include <cc_streams/preview_stream.h>
#include <cc_sniffer/sniffer.h>
#include <cc_streams/raw_stream_encoder_control.h>
#include <cc_streams/stream_services.h>
#include <cc_streams/stream_watch.h>
#include <cc_streams/stream_worker_pools.h>
#include <cc_streams/video_input_device.h>
#include <cc_streams/viewport.h>
#include <device_db/default_protocols.h>
#include <device_db/media.h>
#include <device_db/protocol_manager.h>
#include <event_storage/event_source_manager.h>
#include <event_storage/sw_eventsrc.h>
#include <orvlog/logger.h>
#include <server_plugins/ext_modules.h>
#include <utils/mbus/msgbus.h>

#include "CamCore/module_places.h"
#include "CamCore/settings.h"
#include "live_streams.h"

ORV_LOG_DEFINE_NAMED_LOGGER(cccore, "cccore")

namespace CamCore {
namespace {

struct LiveStreams {
    explicit LiveStreams(const CoreContext& ctx)
        : bus(ctx.bus),
          protocols(MakeProtocols(ctx.bus)),
          eventSources(ctx.bus),
          sniffers(std::make_shared<cc_sniffer::Manager>()),
          sources(ctx.bus, protocols, sniffers),
          devices(ctx.bus, &streams),
          transcoder(std::make_shared<cc_stream::PoolTranscoder>(decoders, converters, ctx.bus)),
          readers(streams, transcoder) {
        cc_stream::StreamServices services;
        services.configStorage = ctx.configStorage;
        cc_stream::SetStreamServices(services);
    }
    static std::shared_ptr<device_db::ProtocolManager> MakeProtocols(
        const boost::shared_ptr<utils::mbus::MsgBus>& bus) {
        auto p = std::make_shared<device_db::ProtocolManager>();
        device_db::AddDefaultProtocols(*p);
        p->AddProtocol(boost::make_shared<viewport::Protocol>());
        // A protocol no built-in driver serves may come from an external
        // module.
        p->AddProtocolCreator([](const std::string& name) -> boost::shared_ptr<device_db::Protocol> {
            std::string module = name;
            std::replace(module.begin(), module.end(), '-', '_');
            int code = 0;
            boost::shared_ptr<device_db::Protocol> protocol;
            try {
                protocol = ext_modules::Query<device_db::Protocol>(module, "protocol", utils::PropertyMap(), &code);
            } catch (const std::exception& e) {
                ORV_LOG(cccore, ::orvlog::Error) << "<CoreSourceMgr> CreateProtocol: module " << module
                                                 << " failed: " << e.what();
                return nullptr;
            }
            if (!protocol)
                ORV_LOG(cccore, ::orvlog::Debug) << "<CoreSourceMgr> CreateProtocol: no external module offers run_"
                                                 << module << "_protocol_query (code " << code << ")";
            return protocol;
        });
        // The software motion detector, switched like any event source.
        p->AddProtocol(boost::make_shared<cc_sw_eventsrc::MdCtrlProtocol>(bus));
        return p;
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::shared_ptr<device_db::ProtocolManager> protocols;
    // Destroyed after the media sources: their built-in event sources stop
    // with them, the device event sources after.
    cc_eventsrc::EventSourceManager eventSources;
    // Taken by each encoded stream when it is made (the sniffers place adds
    // them, before the streams).
    std::shared_ptr<cc_sniffer::Manager> sniffers;
    cc_stream::MediaSourceManager sources;
    cc_stream::MediaStreamManager streams;
    cc_stream::VideoInputDeviceManager devices;
    cc_stream::StreamWatch watch;
    // Declared after the streams, so the pools' workers go before them.
    cc_stream::StreamDecoderManager decoders;
    cc_stream::StreamConverterManager converters;
    std::shared_ptr<cc_stream::PoolTranscoder> transcoder;
    cc_stream::MediaReaderManager readers;
};

// One set per core bus, alive while one of its places holds it. The sets of
// the cores that ended leave the list at the next look-up: every preview and
// every start makes a core, and a set made with make_shared would keep its
// whole block while a weak pointer to it is listed.
std::shared_ptr<LiveStreams> LiveStreamsFor(const CoreContext& ctx) {
    static std::mutex lock;
    static std::map<utils::mbus::MsgBus*, std::weak_ptr<LiveStreams>> all;
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = all.begin(); it != all.end();) it = it->second.expired() ? all.erase(it) : std::next(it);
    std::weak_ptr<LiveStreams>& listed = all[ctx.bus.get()];
    std::shared_ptr<LiveStreams> live = listed.lock();
    if (!live) {
        live.reset(new LiveStreams(ctx));
        listed = live;
    }
    return live;
}

}  // namespace

std::shared_ptr<cc_stream::MediaStreamManager> LiveStreamManagerFor(const CoreContext& ctx) {
    std::shared_ptr<LiveStreams> live = LiveStreamsFor(ctx);
    return std::shared_ptr<cc_stream::MediaStreamManager>(live, &live->streams);
}

std::shared_ptr<cc_sniffer::Manager> LiveSniffersFor(const CoreContext& ctx) {
    std::shared_ptr<LiveStreams> live = LiveStreamsFor(ctx);
    return std::shared_ptr<cc_sniffer::Manager>(live, live->sniffers.get());
}

std::shared_ptr<cc_stream::StreamWatch> LiveStreamWatchFor(const CoreContext& ctx) {
    std::shared_ptr<LiveStreams> live = LiveStreamsFor(ctx);
    return std::shared_ptr<cc_stream::StreamWatch>(live, &live->watch);
}

void AddLiveStreamProtocol(const CoreContext& ctx, const boost::shared_ptr<device_db::Protocol>& protocol) {
    LiveStreamsFor(ctx)->protocols->AddProtocol(protocol);
}

std::shared_ptr<cc_stream::MediaReaderManager::Transcoder> LiveTranscoderFor(const CoreContext& ctx) {
    std::shared_ptr<LiveStreams> live = LiveStreamsFor(ctx);
    return std::shared_ptr<cc_stream::MediaReaderManager::Transcoder>(live, live->transcoder.get());
}

namespace {

class MediaStreamsPlace : public CoreModule, public StreamService {
public:
    explicit MediaStreamsPlace(const CoreContext& ctx) : live_(LiveStreamsFor(ctx)) {}
    cc_stream::PreviewStream* StartPreview(const utils::StreamId& camera, int quality, bool preview,
                                           unsigned colourSpace, const AUDIO_FORMAT* audio,
                                           CPreviewStreamCallback* callback,
                                           const std::shared_ptr<cc_eventsrc::CachedState>& detector) override {
        const cc_stream::StreamKey key(camera, static_cast<StreamQuality>(quality), preview);
        try {
            cc_stream::PreviewStream::Inputs in =
                cc_stream::PreviewStream::FindInputs(live_->streams, live_->decoders, key, live_->bus, audio != nullptr);
            in.detector = detector;
            boost::optional<AUDIO_FORMAT> format;
            if (audio) format = *audio;
            return new cc_stream::PreviewStream(callback, key, colourSpace, format, in);
        } catch (const std::exception& e) {
            ORV_LOG(cccore, ::orvlog::Error) << "<CoreSourceMgr> StartPreview: " << key << ": " << e.what();
        }
        return nullptr;
    }
    int GetStreamCount() const override { return live_->streams.GetStreamCount(); }
    utils::StreamId GetStreamIndex(int position) const override { return live_->streams.GetStreamIndex(position); }
    void TurnStreamOff(const utils::StreamId& camera) override {
        live_->streams.ForEachStreamWithIndex(camera, [](cc_stream::MediaStream* s) { s->TurnStreamOff(); });
    }
    void TurnStreamOn(const utils::StreamId& camera) override {
        live_->streams.ForEachStreamWithIndex(camera, [](cc_stream::MediaStream* s) { s->TurnStreamOn(); });
    }
    void StopAllDevices() override { live_->devices.StopAll(); }
    void DeleteAllDevices() override { live_->devices.DeleteAll(); }
    void ResetAll() override { live_->streams.ResetAll(); }
    std::shared_ptr<OutFrameStream> AcquireOutFrameStream(const utils::StreamId& id, int quality) override {
        return live_->devices.AcquireOutFrameStream(id, static_cast<StreamQuality>(quality));
    }
    bool ParseOsdModel(const Json::Value& osd) override {
        cc_osd::cfg::OsdModelSettings model;
        return cc_osd::cfg::Parse(osd, model);
    }
    bool PlayState(const utils::StreamId& camera, bool* playing, std::string* failure) const override {
        // Looked up quietly (asked every second of a camera that may not be
        // added yet), and held while it is read.
        const std::shared_ptr<cc_stream::MediaStream> s =
            live_->streams.FindStream(cc_stream::StreamKey(camera, STREAM_QUALITY_HIGH, false));
        if (!s) return false;
        // The camera's health, as the stream information gives it; a
        // camera turned off fails at nothing.
        const cc_stream::StreamHealth health = s->GetHealth();
        *playing = health.online;
        failure->clear();
        if (!s->IsStreamTurnedOff()) *failure = health.cause;
        return true;
    }

private:
    std::shared_ptr<LiveStreams> live_;
};

device_db::media::SourceSettings SourceOf(const MediaSource& s) {
    device_db::media::SourceSettings out;
    out.url = s.url;
    out.log_tag = s.name;
    out.audio_enabled = s.audio;
    out.video_max_frame_size = s.maxVideoFrameSize;
    out.audio_max_frame_size = s.maxAudioFrameSize;
    out.transport = int32_t(s.rtspTransport);
    out.keep_alive = s.connectionPing;
    out.audio_url = s.audioUrl;
    return out;
}

cc_stream::MediaSourceSettings SourcesOf(const MediaSourceSettings& source) {
    cc_stream::MediaSourceSettings src;
    src.primary = SourceOf(source.primary);
    if (source.audio) src.secondary = SourceOf(*source.audio);
    return src;
}

class SourcePlace : public CoreModule, public SourceService {
public:
    explicit SourcePlace(const CoreContext& ctx) : live_(LiveStreamsFor(ctx)) {}
    bool AddStreamWithSource(const MediaStreamSettings& stream, const MediaSourceSettings& source) override {
        // First: a stream that cannot be made still has its camera named.
        cc_stream::SetCameraName(stream.stream, stream.name);
        cc_stream::MediaStreamSettings s;
        s.key = cc_stream::StreamKey(stream.stream, static_cast<StreamQuality>(stream.quality), stream.preview);
        s.name = stream.name;
        s.limits.hard = uint64_t(std::max<int64_t>(0, stream.bufferSizeLimit));
        s.limits.soft = stream.bufferTimeLimit;
        s.disableTimeShift = stream.timeShiftDisabled;
        s.events = stream.cameraMotionDetection;
        s.timestampControl = stream.timestampControl;
        // No stream is made for a camera past the limit: making and dropping
        // one for each of thousands of such cameras took seconds of the start.
        if (!live_->streams.Admits(s.key)) return false;
        auto wrapper = live_->sources.AddStreamWithSource(s, SourcesOf(source));
        if (!wrapper) return false;
        wrapper->GetStream()->LoadSettingsFromConfigFile();
        if (!live_->devices.AddVideoInputDevice(wrapper)) {
            live_->sources.RemoveStream(s.key);  // the key stays free for a later add
            return false;
        }
        if (stream.quality == STREAM_QUALITY_HIGH && !stream.preview)
            live_->eventSources.AddState(stream.stream, !wrapper->GetStream()->IsStreamTurnedOff());
        if (s.events) AddEmbeddedEvents(stream.stream, wrapper->GetPrimarySource().get());
        // A camera added while the core runs is held open like those of the start.
        if (!stream.preview) live_->watch.FollowStreams();
        return true;
    }
    bool ReplaceSource(const MediaStreamSettings& stream, const MediaSourceSettings& source) override {
        const cc_stream::StreamKey key(stream.stream, static_cast<StreamQuality>(stream.quality), stream.preview);
        auto wrapper = live_->sources.ReplaceSource(key, SourcesOf(source), stream.timestampControl);
        return wrapper && live_->devices.ReplaceSource(wrapper);
    }
    bool UpdateStream(const MediaStreamSettings& stream, bool eventsChanged) override {
        cc_stream::SetCameraName(stream.stream, stream.name);
        const cc_stream::StreamKey key(stream.stream, static_cast<StreamQuality>(stream.quality), stream.preview);
        std::shared_ptr<cc_stream::VideoInputDeviceControl> control = live_->devices.GetVidCtl(key);
        if (!control || !control->GetMediaStream()) return false;
        control->GetMediaStream()->SetStreamHumanName(stream.name);
        if (eventsChanged && stream.cameraMotionDetection) AddEmbeddedEvents(stream.stream, control->GetMediaSource());
        return true;
    }
    bool RemoveStream(const utils::StreamId& camera, int quality, bool preview) override {
        const cc_stream::StreamKey key(camera, static_cast<StreamQuality>(quality), preview);
        const bool controlled = live_->devices.RemoveVideoInputDevice(key);
        const bool removed = live_->sources.RemoveStream(key);
        if (!preview) live_->watch.FollowStreams();
        return removed || controlled;
    }
    bool AddEventSource(const EventSourceSettings& settings, const EventSourceOut& out) override {
        device_db::event::SourceSettings s;
        s.type = settings.type;
        s.url = settings.url;
        for (const auto& ch : settings.channels) s.channels[ch.first].value = ch.second;
        cc_eventsrc::SourceOutParams params;
        params.id = out.name;
        params.device = out.dvrId;
        for (const auto& st : out.streams) params.channels[st.first].channel = st.second;
        try {
            boost::shared_ptr<device_db::event::Source> source = live_->protocols->GetEventSource(s);
            if (!source) {
                ORV_LOG(cccore, ::orvlog::Error) << "<CoreSourceMgr> AddEventSource: "
                                                 << "failed to get an eventsource of the type: " << s.type;
                return false;
            }
            live_->eventSources.AddSource(source, params);
            return true;
        } catch (const std::exception& e) {
            ORV_LOG(cccore, ::orvlog::Error) << "<CoreSourceMgr> AddEventSource: "
                                             << "failed to create an eventsource of the type: " << s.type
                                             << ", source: " << out.name << ": " << e.what();
        }
        return false;
    }

private:
    // The event source built into a media source (the camera's own events).
    void AddEmbeddedEvents(const utils::StreamId& stream, device_db::media::Source* media) {
        auto* withEvents = dynamic_cast<device_db::media::SourceWithEvents*>(media);
        boost::shared_ptr<device_db::event::Source> source = withEvents ? withEvents->GetEventSource() : nullptr;
        if (!source) return;
        cc_eventsrc::SourceOutParams params;
        params.id = "emb:" + std::to_string(stream.AsInt());
        params.channels[stream].channel = std::string();
        live_->eventSources.AddSource(source, params);
    }

    std::shared_ptr<LiveStreams> live_;
};

class WatchPlace : public CoreModule {
public:
    explicit WatchPlace(const CoreContext& ctx) : live_(LiveStreamsFor(ctx)) {}
    bool Start(const CoreContext& ctx) override {
        const bool force = !(ctx.settings && ctx.settings->disableStreamForceRestart);
        return live_->watch.Start(&live_->streams, 66000, 22000, force);
    }
    void Stop(const CoreContext&) override { live_->watch.Stop(); }

private:
    std::shared_ptr<LiveStreams> live_;
};

// The pools live with the streams; the place keeps them for the core's run.
class StreamPoolsPlace : public CoreModule {
public:
    explicit StreamPoolsPlace(const CoreContext& ctx) : live_(LiveStreamsFor(ctx)) {}

private:
    std::shared_ptr<LiveStreams> live_;
};

cc_stream::RawStreamEncoderControl::Settings EncoderSettingsOf(const WebcamRecordSettings& w) {
    cc_stream::RawStreamEncoderControl::Settings s;
    s.rawBuffering = w.webcamBuffering;
    s.videoCodec = int32_t(w.webcamVideoCodec);
    s.videoKeyFrameInterval = int32_t(w.webcamKeyFrameInterval);
    s.videoBitrate = int32_t(w.webcamBitRate);
    s.videoFrameRate = int32_t(w.webcamFrameRate);
    s.audioCodec = int32_t(w.webcamAudioCodec);
    s.audioBitrate = w.webcamAudioBitRate;
    s.audioSampleRate = w.webcamAudioSampleRate;
    return s;
}

// A fresh control per start; its bus context goes with it, so a core
// restarted on the same bus subscribes anew.
class RawEncoderPlace : public CoreModule {
public:
    explicit RawEncoderPlace(const CoreContext& ctx) : live_(LiveStreamsFor(ctx)), bus_(ctx.bus) {}
    ~RawEncoderPlace() override { Release(); }
    bool Start(const CoreContext& ctx) override {
        Release();
        control_.reset(new cc_stream::RawStreamEncoderControl(live_->readers, live_->streams, bus_));
        const WebcamRecordSettings webcam = ctx.settings ? WebcamRecordSettings(ctx.settings->commonArchive)
                                                         : WebcamRecordSettings();
        cc_stream::RawStreamEncoderControl::Settings settings = EncoderSettingsOf(webcam);
        // Every recording mode (events, detection, manual records) takes the
        // common pre-recording: the shared encoder keeps it.
        if (ctx.settings) settings.preRecordMs = ctx.settings->commonArchive.preRecordTime;
        return control_->Start(settings);
    }
    void Stop(const CoreContext&) override { Release(); }

private:
    void Release() { control_.reset(); }

    std::shared_ptr<LiveStreams> live_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::unique_ptr<cc_stream::RawStreamEncoderControl> control_;  // destroyed before live_
};

const BuiltInModule kStreamPools(Place::kStreamPools,
                                 [](const CoreContext& ctx) { return std::make_shared<StreamPoolsPlace>(ctx); });
const BuiltInModule kRawEncoder(Place::kRawEncoder,
                                [](const CoreContext& ctx) { return std::make_shared<RawEncoderPlace>(ctx); });
const BuiltInModule kMediaStreams(Place::kMediaStreams,
                                  [](const CoreContext& ctx) { return std::make_shared<MediaStreamsPlace>(ctx); });
const BuiltInModule kSourceManager(Place::kSourceManager,
                                   [](const CoreContext& ctx) { return std::make_shared<SourcePlace>(ctx); });
const BuiltInModule kStreamWatch(Place::kStreamWatch,
                                 [](const CoreContext& ctx) { return std::make_shared<WatchPlace>(ctx); });
// The thread that publishes every stream's last ledger.
const AtCoreEnd kLedgerFlusher(20, [] { cc_stream::StopLedgerFlusher(); });

}  // namespace
}  // namespace CamCore
