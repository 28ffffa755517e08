// The registry of live streams by key, and the ordered list of cameras (those
// with a high-quality stream). The registry shares ownership of its streams;
// its map is locked, so lookups from any thread may run while RemoveStream or
// ResetAll change it. A plain pointer handed out stays valid after its stream
// left the registry: the source manager keeps removed streams until it goes.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>

#include <utils/mutex.h>

#include "cc_streams/media_stream.h"
#include "cc_streams/size.h"
#include "cc_streams/stream_format.h"

namespace cc_stream {

class MediaStreamManager {
public:
    static constexpr int kMaxCameras = 4096;

    MediaStreamManager();

    // False for a stream of a camera not in the list while the list holds
    // kMaxCameras cameras (said once at warning, each at debug); the other
    // streams of a camera in the list are always taken.
    bool AddStream(const std::shared_ptr<MediaStream>& stream);
    // Whether AddStream would take a stream of this key now, a refusal said
    // as AddStream says it: the core asks before it makes a stream.
    bool Admits(const StreamKey& key);
    // Takes the key's stream out (a camera leaves the list with its
    // high-quality stream; the others keep their order); the stream removed,
    // or empty when the key was not registered.
    std::shared_ptr<MediaStream> RemoveStream(const StreamKey& key);
    void ResetAll();

    int GetStreamCount() const;
    utils::StreamId GetStreamIndex(int index) const;
    bool CheckStreamIndex(const utils::StreamId& id) const;
    bool CheckStreamIndex(const StreamKey& key, const std::string& caller) const;

    MediaStream* GetVideoStream(const utils::StreamId& id, StreamQuality quality) const;
    MediaStream* GetPreviewVideoStream(const utils::StreamId& id, StreamQuality quality) const;
    MediaStream* GetNearestVideoStream(const utils::StreamId& id, StreamQuality quality) const;
    MediaStream* GetNearestPreviewVideoStream(const utils::StreamId& id, StreamQuality quality) const;
    MediaStream* GetVideoStreamNearestResolution(const utils::StreamId& id, const Size& wanted) const;
    std::string GetVideoStreamName(const utils::StreamId& id) const;
    // -1 for a camera without a high-quality stream.
    int GetMainStreamVideoCodec(const utils::StreamId& id) const;
    // The stream of a key, sharing its ownership; empty when not registered.
    std::shared_ptr<MediaStream> FindStream(const StreamKey& key) const;

    void ResetSendBuf(const utils::StreamId& id);

    template <class F>
    void ForEachStreamWithIndex(const utils::StreamId& id, F f) {
        for (StreamQuality q : {STREAM_QUALITY_HIGH, STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW})
            if (MediaStream* s = GetVideoStream(id, q)) f(s);
        for (StreamQuality q : {STREAM_QUALITY_HIGH, STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW})
            if (MediaStream* s = GetPreviewVideoStream(id, q)) f(s);
    }

private:
    bool AdmitsLocked(const StreamKey& key);
    bool fullSaid_ = false;  // the camera limit has been logged (under lock_)
    MediaStream* Find(const StreamKey& key) const;
    MediaStream* Nearest(const StreamKey& key) const;

    mutable utils::ThreadMutex lock_;
    std::unordered_map<StreamKey, std::shared_ptr<MediaStream>, StreamKeyHash> streams_;
    std::array<utils::StreamId, kMaxCameras> cameraIds_;
    int cameraCount_ = 0;
};

}  // namespace cc_stream
