// The archive side of the media routes: day and record searches and the
// archive player of the search and playback module, over the archive
// manager that the archive place installs. Each hook resolves the manager
// when it is called, so a route asked before the archives exist (or after
// they are gone) finds no archive and answers as its hook documents.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cc_archive/archive_manager.h>
#include <cc_archive/play_processor.h>
#include <cc_archive/record_search.h>
#include <cc_http_media/media_hooks.h>

#include "live_streams.h"

namespace CamCore {
namespace {

using cc_http_backend::ArchiveDay;
using cc_http_backend::ArchiveRecord;

class SearchTask : public cc_http_backend::ArchiveSearch {
public:
    explicit SearchTask(std::shared_ptr<cc_archive::AsyncRecordsFindTask> task) : task_(std::move(task)) {}
    void Stop() override { task_->Stop(); }

private:
    std::shared_ptr<cc_archive::AsyncRecordsFindTask> task_;
};

std::shared_ptr<cc_http_backend::ArchiveSearch> Wrap(std::shared_ptr<cc_archive::AsyncRecordsFindTask> task) {
    if (!task) return nullptr;
    return std::make_shared<SearchTask>(std::move(task));
}

cc_archive::SearchErrorFn ErrorFn(std::function<void(int, const std::string&)> error) {
    return [error](const video_arch2::Error& e) {
        if (error) error(e.Code(), e.Text());
    };
}

cc_archive::ArchivePlayParams PlayParamsOf(const cc_http_backend::ArchivePlayParams& in) {
    cc_archive::ArchivePlayParams out;
    out.streamKey = in.key;
    out.videoOutputs = in.video;
    out.audioOutputs = in.audio;
    out.zoom = in.zoom;
    out.qualitySelected = in.flag != 0;
    out.control.cloudTime = in.startTime;
    out.control.startTime = in.startTime2;
    out.control.speedType = int32_t(in.speedCode);
    out.control.uploadFps = in.uploadRate;
    out.cloudTimeDiffMs = in.timeOffset;
    return out;
}

// The module's player is used from one thread at a time; the media routes
// pack on the session's thread and cancel from any thread, so every call
// goes through one lock. The manager is held while the player lives.
class Player : public cc_http_backend::ArchivePlayer {
public:
    explicit Player(std::shared_ptr<cc_archive::ArchiveManager> manager)
        : manager_(std::move(manager)), player_(manager_.get()) {}
    ~Player() override {
        std::lock_guard<std::mutex> l(mutex_);
        player_.Stop();
    }
    bool Play(const cc_http_backend::ArchivePlayParams& params, std::function<bool()> frameReady) override {
        std::lock_guard<std::mutex> l(mutex_);
        return player_.Play(PlayParamsOf(params), std::move(frameReady));
    }
    void Cancel() override {
        std::lock_guard<std::mutex> l(mutex_);
        player_.Cancel();
    }
    void Stop() override {
        std::lock_guard<std::mutex> l(mutex_);
        player_.Stop();
    }
    bool PackNextFrame(uint32_t& command, std::vector<uint8_t>& payload) override {
        cc_archive::ArchivePacket packet;
        bool endOfStream = false;
        std::lock_guard<std::mutex> l(mutex_);
        if (!player_.PackNextFrame(&packet, &endOfStream)) return false;
        if (!cc_archive::EncodeArchiveReply(packet, endOfStream, &command, &payload)) return false;
        if (!endOfStream && packet.video) {
            const uint32_t c = static_cast<uint32_t>(packet.composition);
            for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(c >> (8 * i)));
        }
        return true;
    }
    boost::optional<cc_stream::VideoOutputConvertedParams> GetVideoParams() const override {
        std::lock_guard<std::mutex> l(mutex_);
        return player_.GetVideoParams();
    }
    boost::optional<cc_stream::AudioOutputEncodedParams> GetAudioParams() const override {
        std::lock_guard<std::mutex> l(mutex_);
        return player_.GetAudioParams();
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<cc_archive::ArchiveManager> manager_;
    cc_archive::ArchivePlayer player_;
};

}  // namespace

void FillArchiveMediaHooks(cc_http_backend::MediaHooks& hooks) {
    const cc_utils::CloudTimeConv noShift;
    hooks.findRecordDays = [noShift](const utils::StreamId& camera, int quality, int64_t begin, int64_t end,
                                     std::function<void(const std::vector<ArchiveDay>&)> days,
                                     std::function<void(int, const std::string&)> error) {
        auto onDays = [days](const std::vector<SERVER_RECSTORE_DAY>& in) {
            std::vector<ArchiveDay> out;
            out.reserve(in.size());
            for (const SERVER_RECSTORE_DAY& d : in) out.push_back(ArchiveDay{d.dayTime, d.recordCount});
            if (days) days(out);
        };
        return Wrap(cc_archive::FindRecordDays(camera, quality, begin, end, onDays, ErrorFn(error), noShift));
    };
    hooks.findRecordByTime = [noShift](const utils::StreamId& camera, int quality, int64_t begin, int64_t end,
                                       std::function<void(const std::vector<ArchiveRecord>&)> records,
                                       std::function<void(int, const std::string&)> error) {
        auto onRecords = [records](const std::vector<SERVER_RECSTORE_RECORD>& in) {
            std::vector<ArchiveRecord> out;
            out.reserve(in.size());
            for (const SERVER_RECSTORE_RECORD& r : in)
                out.push_back(ArchiveRecord{r.width, r.height, r.beginTime, r.endTime, r.startId, r.endId});
            if (records) records(out);
        };
        return Wrap(cc_archive::FindRecordByTime(camera, quality, begin, end, onRecords, ErrorFn(error), noShift));
    };
    hooks.archiveHasCamera = [](const utils::StreamId& camera) {
        std::shared_ptr<cc_archive::ArchiveManager> manager = cc_archive::GetMainArchiveManager();
        return manager && manager->GetRecStore(camera) != nullptr;
    };
    hooks.recordedQualities = [](const utils::StreamId& camera) {
        std::shared_ptr<cc_archive::ArchiveManager> manager = cc_archive::GetMainArchiveManager();
        return manager ? manager->GetRecordedQualities(camera) : 0;
    };
    hooks.archiveWriting = [](const utils::StreamId& camera,
                              int quality) -> boost::optional<cc_http_backend::ArchiveWriting> {
        std::shared_ptr<cc_archive::ArchiveManager> manager = cc_archive::GetMainArchiveManager();
        cc_archive::ArchiveManager::StreamWriting w;
        if (!manager || !manager->GetStreamWriting(camera, StreamQuality(quality), &w)) return boost::none;
        cc_http_backend::ArchiveWriting out;
        out.recording = w.info.recording;
        out.lastWriteMs = w.info.lastWriteTime;
        out.longestRecordMs = w.longestRecordMs;
        out.removed = w.removed;
        out.lastRecordedFrame = w.info.lastRecordedFrame;
        return out;
    };
    hooks.makeArchivePlayer = []() -> std::unique_ptr<cc_http_backend::ArchivePlayer> {
        std::shared_ptr<cc_archive::ArchiveManager> manager = cc_archive::GetMainArchiveManager();
        if (!manager) return nullptr;
        return std::unique_ptr<cc_http_backend::ArchivePlayer>(new Player(std::move(manager)));
    };
}

}  // namespace CamCore
