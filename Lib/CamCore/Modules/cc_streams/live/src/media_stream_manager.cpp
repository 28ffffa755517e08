#include "cc_streams/media_stream_manager.h"

#include <algorithm>

namespace cc_stream {

#define MGR_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<MediaStreamManager> "

namespace {
StreamKey Key(const utils::StreamId& id, StreamQuality q, bool preview = false) { return StreamKey(id, q, preview); }
}  // namespace

MediaStreamManager::MediaStreamManager() { cameraIds_.fill(utils::StreamId()); }

bool MediaStreamManager::AdmitsLocked(const StreamKey& key) {
    // The limit is of cameras: a camera in the list gets every stream of its own.
    if (cameraCount_ < kMaxCameras || streams_.count(Key(key.stream, STREAM_QUALITY_HIGH))) return true;
    // A camera that is configured and never served is said once, not only
    // at debug level.
    if (!fullSaid_)
        MGR_LOG(Warning) << "AddStream: at most " << kMaxCameras << " cameras are served: " << key
                         << " is refused, as is every camera added while the list is full";
    fullSaid_ = true;
    MGR_LOG(Debug) << "failed to add stream: " << key;
    return false;
}

bool MediaStreamManager::Admits(const StreamKey& key) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    return AdmitsLocked(key);
}

bool MediaStreamManager::AddStream(const std::shared_ptr<MediaStream>& stream) {
    if (!stream) return false;
    const StreamKey key = stream->GetStreamKey();
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    if (!AdmitsLocked(key)) return false;
    streams_.emplace(key, stream);
    if (QualityOf(key) == STREAM_QUALITY_HIGH && !key.preview) cameraIds_[size_t(cameraCount_++)] = key.stream;
    MGR_LOG(Debug) << "stream added: " << key;
    return true;
}

std::shared_ptr<MediaStream> MediaStreamManager::RemoveStream(const StreamKey& key) {
    std::shared_ptr<MediaStream> gone;
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    auto it = streams_.find(key);
    if (it == streams_.end()) return nullptr;
    gone = it->second;
    streams_.erase(it);
    if (QualityOf(key) == STREAM_QUALITY_HIGH && !key.preview) {
        auto end = cameraIds_.begin() + cameraCount_;
        auto at = std::find(cameraIds_.begin(), end, key.stream);
        if (at != end) {
            std::move(at + 1, end, at);
            cameraIds_[size_t(--cameraCount_)] = utils::StreamId();
        }
    }
    MGR_LOG(Debug) << "stream removed: " << key;
    return gone;
}

void MediaStreamManager::ResetAll() {
    std::unordered_map<StreamKey, std::shared_ptr<MediaStream>, StreamKeyHash> gone;
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        gone.swap(streams_);
        cameraCount_ = 0;
    }
}

int MediaStreamManager::GetStreamCount() const {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    return cameraCount_;
}

utils::StreamId MediaStreamManager::GetStreamIndex(int index) const {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    if (index < 0 || index >= cameraCount_) return utils::StreamId();
    return cameraIds_[size_t(index)];
}

MediaStream* MediaStreamManager::Find(const StreamKey& key) const {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    auto it = streams_.find(key);
    return it == streams_.end() ? nullptr : it->second.get();
}

std::shared_ptr<MediaStream> MediaStreamManager::FindStream(const StreamKey& key) const {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    auto it = streams_.find(key);
    return it == streams_.end() ? nullptr : it->second;
}

bool MediaStreamManager::CheckStreamIndex(const utils::StreamId& id) const {
    return Find(Key(id, STREAM_QUALITY_HIGH)) != nullptr;
}

bool MediaStreamManager::CheckStreamIndex(const StreamKey& key, const std::string& caller) const {
    if (Find(key)) return true;
    if (QualityOf(key) == STREAM_QUALITY_HIGH) MGR_LOG(Warning) << caller << ": " << key << " wrong!";
    return false;
}

MediaStream* MediaStreamManager::GetVideoStream(const utils::StreamId& id, StreamQuality quality) const {
    const StreamKey key = Key(id, quality);
    if (!CheckStreamIndex(key, "GetVideoStream")) return nullptr;
    return Find(key);
}

MediaStream* MediaStreamManager::GetPreviewVideoStream(const utils::StreamId& id, StreamQuality quality) const {
    const StreamKey main = Key(id, STREAM_QUALITY_HIGH);
    if (!CheckStreamIndex(main, "GetPreviewVideoStream")) return nullptr;
    MediaStream* high = Find(main);
    if (!high) return nullptr;
    const int codec = high->GetVideoParams().codec;
    if (codec == 6 || codec == 7) return high;
    return Find(Key(id, quality, true));
}

MediaStream* MediaStreamManager::Nearest(const StreamKey& key) const {
    for (StreamQuality q : {QualityOf(key), STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW, STREAM_QUALITY_HIGH})
        if (MediaStream* s = Find(Key(key.stream, q, key.preview))) return s;
    return nullptr;
}

MediaStream* MediaStreamManager::GetNearestVideoStream(const utils::StreamId& id, StreamQuality quality) const {
    return Nearest(Key(id, quality, false));
}

MediaStream* MediaStreamManager::GetNearestPreviewVideoStream(const utils::StreamId& id, StreamQuality quality) const {
    return Nearest(Key(id, quality, true));
}

MediaStream* MediaStreamManager::GetVideoStreamNearestResolution(const utils::StreamId& id, const Size& wanted) const {
    MediaStream* choice = Find(Key(id, STREAM_QUALITY_HIGH));
    for (StreamQuality q : {STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW}) {
        MediaStream* s = Find(Key(id, q));
        if (!s) continue;
        const VideoParams p = s->GetLastSavedVideoParams();
        if (uint32_t(p.width) >= wanted.width && uint32_t(p.height) >= wanted.height) choice = s;
    }
    if (!choice) return nullptr;
    const VideoParams cur = choice->GetVideoParams();
    MGR_LOG(Debug) << "GetVideoStreamNearestResolution(" << id << "): " << "Selected Stream" << "=" << choice
                   << ", width=" << cur.width << ", height=" << cur.height << ", q=" << choice->GetStreamQualityString()
                   << ", conn=" << (choice->IsStreamConnected() ? "true" : "false")
                   << ", active=" << (choice->IsStreamActive() ? "true" : "false")
                   << ", off=" << (choice->IsStreamTurnedOff() ? "true" : "false");
    return choice;
}

std::string MediaStreamManager::GetVideoStreamName(const utils::StreamId& id) const {
    const StreamKey main = Key(id, STREAM_QUALITY_HIGH);
    if (!CheckStreamIndex(main, "GetVideoStreamName")) return std::string();
    MediaStream* s = Find(main);
    return s ? s->GetStreamName() : std::string();
}

int MediaStreamManager::GetMainStreamVideoCodec(const utils::StreamId& id) const {
    MediaStream* s = Find(Key(id, STREAM_QUALITY_HIGH));
    return s ? s->GetVideoParams().codec : -1;
}

void MediaStreamManager::ResetSendBuf(const utils::StreamId& id) {
    for (StreamQuality q : {STREAM_QUALITY_HIGH, STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW})
        if (auto* base = dynamic_cast<MediaStreamBase*>(Find(Key(id, q)))) base->ResetBuffer();
}

}  // namespace cc_stream
