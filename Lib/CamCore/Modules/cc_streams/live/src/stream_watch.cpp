#include "cc_streams/stream_watch.h"

#include <algorithm>
#include <set>
#include <vector>

#include <boost/bind/bind.hpp>
#include <json/json.h>

#include "cc_streams/stream_format.h"
#include "cc_streams/stream_services.h"

namespace cc_stream {

#define SW_LOG(sev, tag) ORV_LOG(stream, ::orvlog::sev) << "<" << tag << "> "

namespace {

struct ForceRestartStreamCounter {
    bool enabled;
    uint32_t limit;
    uint32_t count;
};

const int64_t kOfflineNotifyMs = 60000;
const int64_t kForceRestartAgeMs = 43200000;

void AddVideoStream(std::map<MediaStream*, boost::shared_ptr<MediaStreamClient>>& set, MediaStream* stream) {
    if (!set.count(stream)) set[stream] = stream->AddClient();
}

bool IsStreamAvailable(MediaStream* stream) {
    const VideoParams saved = stream->GetLastSavedVideoParams();
    if (saved.codec != -1 && saved.width != 0 && saved.height != 0) return true;
    const VideoParams cur = stream->GetVideoParams();
    SW_LOG(Info, "StreamWatch") << "IsStreamAvailable: stream not started \"" << stream->GetStreamName()
                                << "\", Codec " << VideoCodecName(cur.codec) << ", " << cur.width << " x "
                                << cur.height;
    return false;
}

// offline: the streams already said to be silent; a stream is said so once
// until its frames come back. Without restart only the offline control runs.
void RestartStream(MediaStream* stream, std::set<const MediaStream*>& offline, bool restart = true) {
    if (stream->GetUpdateFrameTimeDelta() >= kOfflineNotifyMs) {
        ORV_LOG(stream, offline.insert(stream).second ? ::orvlog::Warning : ::orvlog::Debug)
            << stream->GetCameraLogName() << ": no pictures came for " << stream->GetUpdateFrameTimeDelta() / 1000
            << " s" << (restart ? "; its connection is made again" : "");
        const auto run = GetStreamServices().runPlugin;
        if (run) {
            Json::Value args(Json::objectValue);
            args["streamId"] = Json::UInt(utils::CameraOfStream(stream->GetStreamIndex()).AsInt());
            args["command"] = "offline";
            std::string reply;
            boost::optional<bool> ok;
            try {
                ok = run("notify_stream", "POST", args, &reply);
            } catch (const std::exception& e) {
                ORV_LOG(stream, ::orvlog::Warning)
                    << stream->GetCameraLogName()
                    << ": the plug-in 'notify_stream' failed on the notice that the camera is silent: " << e.what();
                ok = false;
            }
            if (ok) {
                SW_LOG(Trace, "PerformOfflineControl") << "executing JSON plugin 'notify_stream': "
                                                       << stream->GetStreamName();
                if (*ok)
                    SW_LOG(Debug, "PerformOfflineControl") << "plugin 'notify_stream' has been successfylly finished: "
                                                           << stream->GetStreamName();
                else
                    ORV_LOG(stream, ::orvlog::Warning)
                        << stream->GetCameraLogName()
                        << ": the plug-in 'notify_stream' refused the notice that the camera is silent";
            }
        }
    }
    if (restart) stream->Restart();
}

void ProcessStreamWatch(MediaStream* stream, ForceRestartStreamCounter& counter,
                        std::set<const MediaStream*>& offline) {
    const char* tag = "ProcessStreamWatch";
    if (stream->GetUpdateFrameTimeDelta() < kOfflineNotifyMs) offline.erase(stream);
    if (stream->GetClientsCount() == 0) {
        SW_LOG(Info, tag) << "stream doesn't have clients! " << stream->GetStreamName();
        return;
    }
    if (stream->IsStreamTurnedOff()) {
        SW_LOG(Info, tag) << "stream is turned off";
        return;
    }
    if (!stream->IsUpdatedAtTime() && stream->IsSourceReconnecting()) {
        // Its source asks the camera again by itself (1, 2, 5 s, then every
        // 10 s): a restart would start that over and add a try of its own.
        SW_LOG(Debug, tag) << "the source reconnects by itself: " << stream->GetStreamName();
        RestartStream(stream, offline, false);
        return;
    }
    if (!stream->IsUpdatedAtTime()) {
        // A camera with sound only is counted by its sound frames.
        SW_LOG(Info, tag) << "Restart " << stream->GetStreamName() << ": no frame came from the camera for more than "
                          << std::max(SilentMs(stream->GetPictureIntervalMs()), stream->GetOnlineWindowMs()) / 1000 << " s";
        RestartStream(stream, offline);
        return;
    }
    if (stream->IsForcedAsActive() || !counter.enabled || counter.count >= counter.limit ||
        stream->GetSourceStreamType() != 2 || std::llabs(NowMs() - stream->GetLastRestartTime()) < kForceRestartAgeMs)
        return;
    ++counter.count;
    SW_LOG(Info, tag) << "Force restart " << stream->GetStreamName() << ": it has run for "
                      << kForceRestartAgeMs / 3600000 << " hours since it went online";
    RestartStream(stream, offline);
}

}  // namespace

StreamWatch::StreamWatch() = default;

StreamWatch::~StreamWatch() { Stop(); }

bool StreamWatch::Start(MediaStreamManager* streams, unsigned delayMs, unsigned periodMs, bool forceRestart) {
    if (!streams) {
        SW_LOG(Error, "StreamWatch") << "Start: stream manager is NULL";
        return false;
    }
    streams_ = streams;
    forceRestart_ = forceRestart;
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        default_.clear();
        unavailable_.clear();
    }
    SW_LOG(Trace, "StreamWatch") << "Start: input state control OK";
    AddDefaultWatchedStreams();
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        SW_LOG(Trace, "StreamWatch") << "Start: all streams have successfully been started: " << default_.size();
    }
    timer_ = utils::StartAsyncTimer(delayMs, periodMs,
                                    boost::bind(&StreamWatch::StreamWatchTimerProc, this, boost::placeholders::_1));
    healthTimer_ = utils::StartAsyncTimer(1000, 1000,
                                          boost::bind(&StreamWatch::HealthTimerProc, this, boost::placeholders::_1));
    return true;
}

void StreamWatch::AddDefaultWatchedStreams() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    if (!streams_) return;
    const int count = streams_->GetStreamCount();
    for (int i = 0; i < count; ++i) {
        const utils::StreamId id = streams_->GetStreamIndex(i);
        if (MediaStream* high = streams_->GetVideoStream(id, STREAM_QUALITY_HIGH)) {
            if (!high->IsForcedAsActive())
                AddVideoStream(default_, high);
            else if (!IsStreamAvailable(high))
                AddVideoStream(unavailable_, high);
        }
        for (StreamQuality q : {STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW}) {
            MediaStream* s = streams_->GetVideoStream(id, q);
            if (s && !IsStreamAvailable(s)) AddVideoStream(unavailable_, s);
        }
    }
}

void StreamWatch::FollowStreams() {
    std::vector<boost::shared_ptr<MediaStreamClient>> gone;  // let go outside the lock
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        if (!streams_) return;
        for (ClientSet* set : {&default_, &unavailable_}) {
            for (auto it = set->begin(); it != set->end();) {
                MediaStream* s = it->first;
                if (streams_->GetVideoStream(s->GetStreamIndex(), s->GetStreamQuality()) == s) {
                    ++it;
                    continue;
                }
                gone.push_back(it->second);
                it = set->erase(it);
            }
        }
    }
    AddDefaultWatchedStreams();
}

void StreamWatch::RemoveAvailableStreamClients() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    for (auto it = unavailable_.begin(); it != unavailable_.end();) {
        if (IsStreamAvailable(it->first))
            it = unavailable_.erase(it);
        else
            ++it;
    }
}

bool StreamWatch::StreamWatchTimerProc(unsigned*) {
    MediaStreamManager* streams = streams_;
    if (!streams) return true;
    RemoveAvailableStreamClients();
    ForceRestartStreamCounter counter{forceRestart_, 5, 0};
    const int count = streams->GetStreamCount();
    for (int i = 0; i < count; ++i) {
        const utils::StreamId id = streams->GetStreamIndex(i);
        for (StreamQuality q : {STREAM_QUALITY_HIGH, STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW}) {
            MediaStream* s = streams->GetVideoStream(id, q);
            if (s && s->GetClientsCount() != 0) ProcessStreamWatch(s, counter, offline_);
        }
    }
    return true;
}

bool StreamWatch::HealthTimerProc(unsigned*) {
    MediaStreamManager* streams = streams_;
    if (!streams) return true;
    const int count = streams->GetStreamCount();
    for (int i = 0; i < count; ++i) {
        const utils::StreamId id = streams->GetStreamIndex(i);
        for (StreamQuality q : {STREAM_QUALITY_HIGH, STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW})
            if (const std::shared_ptr<MediaStream> s = streams->FindStream(StreamKey(id, q, false))) s->FollowHealth();
    }
    return true;
}

bool StreamWatch::AddVideoStreamIfNotWatched(MediaStream* stream) {
    if (!stream || stream->IsForcedAsActive()) return false;
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    AddVideoStream(requested_, stream);
    return true;
}

void StreamWatch::RemoveVideoStream(MediaStream* stream) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    requested_.erase(stream);
}

void StreamWatch::RemoveAllVideoStreams(bool all) {
    ClientSet a, b, c;
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        a.swap(default_);
        b.swap(unavailable_);
        if (all) c.swap(requested_);
    }
}

void StreamWatch::Stop() {
    if (!streams_) return;
    SW_LOG(Trace, "StreamWatch") << "Stop: begin!";
    timer_.reset();
    healthTimer_.reset();
    RemoveAllVideoStreams(true);
    streams_ = nullptr;
    SW_LOG(Trace, "StreamWatch") << "Stop: success!";
}

size_t StreamWatch::HeldCount() const {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    return default_.size() + requested_.size() + unavailable_.size();
}

}  // namespace cc_stream
