// The media routes of the HTTP server: the stream lookup comes from the
// stream registry, the readers from the reader manager (one media reader
// helper per request), the limits from the core settings, the archive
// searches and players from the search and playback module when it is built
// (archive_media_hooks.cpp), and recordings by HTTP from the archive
// recording's place (recording_media_hooks.cpp). No software motion detector exists in this
// server: live views say so and carry no motion grid.
#include <algorithm>
#include <atomic>

#include <event_storage/cached_state.h>
#include <memory>
#include <string>

#include <cc_http/url_router.h>
#include <cc_http_media/media_hooks.h>
#include <cc_http_media/media_routes.h>
#include <cc_streams/media_reader_helper.h>
#include <cc_streams/media_reader_manager.h>
#include <cc_streams/media_stream_manager.h>
#include <orvlog/logger.h>
#include <utils/legacy/ccdll_logger.h>

#include "CamCore/settings.h"
#include "CamCore/main_app.h"
#include "live_streams.h"

namespace CamCore {
namespace {

using cc_http_backend::MediaMeta;
using cc_http_backend::MediaPacket;
using cc_http_backend::MediaReaderConsumer;

MediaMeta MetaOf(const cc_stream::VideoParams& video, const cc_stream::AudioParams& audio) {
    MediaMeta m;
    m.videoCodec = video.codec;
    m.width = uint32_t(std::max(video.width, 0));
    m.height = uint32_t(std::max(video.height, 0));
    m.audioCodec = audio.codec;
    m.sampleRate = audio.sampleRate;
    m.channels = audio.channels;
    m.sampleFormat = int32_t(audio.sampleFormat);
    return m;
}

// One request's reader: the reader helper's task, handing its frames to the
// HTTP handler.
class LiveReader : public cc_http_backend::MediaReader, private cc_stream::MediaReaderHelper {
public:
    LiveReader(std::shared_ptr<cc_stream::MediaReaderManager> readers, MediaReaderConsumer& consumer,
               const std::string& name)
        : MediaReaderHelper(*readers), readers_(std::move(readers)), consumer_(consumer) {
        name_ = name;
    }
    ~LiveReader() override {
        MediaReaderHelper::Cancel();
        MediaReaderHelper::WaitForFinished();
    }
    bool Run(int64_t time, const cc_stream::ConverterInfo& info, bool singleFrame) override {
        return MediaReaderHelper::Run(time, info, singleFrame);
    }
    bool RunLive(int64_t ringMs, const cc_stream::ConverterInfo& info) override {
        return MediaReaderHelper::RunLive(ringMs, info);
    }
    void Cancel() override { MediaReaderHelper::Cancel(); }
    void WaitForFinished() override { MediaReaderHelper::WaitForFinished(); }
    bool IsRunning() const override { return MediaReaderHelper::IsRunning(); }
    void SetOnStopped(std::function<void()> onStopped) override { onStopped_ = std::move(onStopped); }

private:
    bool ContinueAfterParamsChanged(const cc_stream::EncodedStream::Meta& m) override {
        return consumer_.ContinueAfterParamsChanged(MetaOf(m.video, m.audio));
    }
    bool CheckFrame(const cc_stream::EncodedStream::Meta& m) override {
        return consumer_.CheckFrame(MetaOf(m.video, m.audio));
    }
    bool PackFrame(const cc_stream::EncodedStream::Packet& p) override {
        MediaPacket packet;
        packet.data = p.data.data;
        packet.size = uint32_t(p.data.size);
        packet.time = p.data.frameTime;
        packet.composition = p.data.composition;
        packet.written = p.data.writeTime;
        packet.mediaType = p.data.type == utils::MediaCircularBuffer::MetaData::kAudio ? 1 : 0;
        packet.key = p.data.key;
        packet.width = uint32_t(std::max(p.video.width, 0));
        packet.height = uint32_t(std::max(p.video.height, 0));
        packet.block = p.block;
        return consumer_.PackFrame(packet);
    }
    bool SendFrame() override { return consumer_.SendFrame(); }
    bool HandsOnWithoutWaiting() const override { return consumer_.HandsOnWithoutWaiting(); }
    void OnPicturesLeftOut(uint64_t count, const std::string& why) override {
        consumer_.OnPicturesLeftOut(count, why);
    }
    void OnStopped() override {
        if (onStopped_) onStopped_();
    }

    std::shared_ptr<cc_stream::MediaReaderManager> readers_;
    MediaReaderConsumer& consumer_;
    std::function<void()> onStopped_;  // set before Run
};

// The software motion detectors' grids, and the cached detector state of
// cameras without one (each looked up at its call: the facade owns both).
void FillMotionHooks(cc_http_backend::MediaHooks& hooks, const CoreContext& ctx) {
    CMainApp* app = ctx.app;
    if (!app) return;
    hooks.hasSwDetector = [app](const utils::StreamId& camera) {
        auto* m = dynamic_cast<MotionService*>(app->GetModule(Place::kMotionDetectors).get());
        return m && m->HasSwDetector(camera);
    };
    hooks.getDetectionData = [app](const utils::StreamId& camera, int quality, int64_t& lastTime, uint32_t& width,
                                   uint32_t& height, std::vector<uint8_t>& mask) {
        std::shared_ptr<CoreModule> module = app->GetModule(Place::kMotionDetectors);
        auto* m = dynamic_cast<MotionService*>(module.get());
        MotionGrid grid;
        if (!m || !m->GetMotionGrid(camera, quality, lastTime, &grid)) return false;
        lastTime = grid.time;
        width = grid.columns;
        height = grid.rows;
        mask.swap(grid.bits);
        return true;
    };
    hooks.isMotionActive = [app](const utils::StreamId& camera, int quality) {
        std::shared_ptr<cc_eventsrc::CachedState> state = app->GetDetectorCachedState(camera);
        return state && state->IsActive(static_cast<StreamQuality>(quality));
    };
}

}  // namespace

void AddLiveMediaRoutes(cc_http_backend::UrlRouter& router, const CoreContext& ctx) {
    auto hooks = std::make_shared<cc_http_backend::MediaHooks>();
    const Settings* settings = ctx.settings;
    if (settings) {
        hooks->liveLimit = [settings] { return unsigned(std::max(settings->localViewLiveLimit, 0)); };
        if (settings->localViewLiveLimit > 0)
            hooks->liveShares = std::make_shared<http_backend::ClientShares>(unsigned(settings->localViewLiveLimit));
        hooks->buildType = [settings] { return settings->buildType; };
        hooks->timeShiftMs = [settings] { return __atomic_load_n(&settings->cloudTimeShiftMs, __ATOMIC_RELAXED); };
        hooks->preRecordTimeMs = [settings] { return settings->commonArchive.preRecordTime; };
    }
    std::shared_ptr<cc_stream::MediaStreamManager> streams = LiveStreamManagerFor(ctx);
    hooks->getVideoStream = [streams](const utils::StreamId& camera,
                                      int quality) -> boost::optional<cc_http_backend::LiveStreamInfo> {
        std::shared_ptr<cc_stream::MediaStream> s =
            streams->FindStream(cc_stream::StreamKey(camera, static_cast<StreamQuality>(quality)));
        if (!s) return boost::none;
        cc_http_backend::LiveStreamInfo info;
        info.camera = camera;
        info.quality = quality;
        info.lastSavedVideo = s->GetLastSavedVideoParams();
        info.audio = s->GetAudioParams();
        info.connected = s->IsStreamConnected();
        info.soundOnly = s->CarriesOnlySound();
        info.fps = s->GetVideoFPS();
        return info;
    };
    hooks->knowsCamera = [streams](const utils::StreamId& camera) {
        for (StreamQuality quality : {StreamQuality(1), StreamQuality(2), StreamQuality(4)})
            if (streams->FindStream(cc_stream::StreamKey(camera, quality))) return true;
        return false;
    };
    hooks->holdVideoStream = [streams](const utils::StreamId& camera, int quality) -> std::shared_ptr<void> {
        std::shared_ptr<cc_stream::MediaStream> s =
            streams->FindStream(cc_stream::StreamKey(camera, static_cast<StreamQuality>(quality)));
        if (!s) return nullptr;
        // A client outlives its stream harmlessly: it then counts nowhere.
        boost::shared_ptr<cc_stream::MediaStreamClient> client = s->AddClient();
        return std::shared_ptr<void>(client.get(), [client](void*) {});
    };
    // The reader manager shares the registry's lifetime; previews, resized
    // video and raw streams go through the pools' transcoding pipes.
    std::shared_ptr<cc_stream::MediaReaderManager> readers(
        new cc_stream::MediaReaderManager(*streams, LiveTranscoderFor(ctx)),
        [streams](cc_stream::MediaReaderManager* m) { delete m; });
    hooks->makeReader = [readers](MediaReaderConsumer& consumer, const std::string& name) {
        return std::unique_ptr<cc_http_backend::MediaReader>(new LiveReader(readers, consumer, name));
    };
    FillMotionHooks(*hooks, ctx);
#ifdef KV_HAVE_ARCHIVE_MEDIA_HOOKS
    FillArchiveMediaHooks(*hooks);
#endif
    FillRecordingMediaHooks(*hooks, ctx);
    cc_http_backend::AddMediaRoutes(router, hooks, ctx.bus);
}

}  // namespace CamCore
