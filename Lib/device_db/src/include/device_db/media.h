// The media side of the driver contract: settings, the packet and parameter
// records, errors, and the source and handler interfaces.
//
// Calling order on a source: Start(handler); the source then calls the
// handler's SetStreamParams, WriteMedia and NotifyError from its own threads
// (or inside Start) until Stop; once Stop has returned no handler call is
// made any more. Start again after Stop is allowed; Start while started
// throws. Start and Stop of one source are called by one owner, one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/shared_ptr.hpp>

#include <cc_streams/stream_params.h>
#include <utils/frame_block.h>

#include "device_db/service.h"

namespace device_db {

namespace event {
class Source;
}

namespace media {

class SourceSettings : public ServiceSettings {
public:
    std::string_view GetServiceType() const override { return "media"; }

    std::string url;                    // its scheme selects the protocol
    std::string log_tag;                // printed in the source's log lines
    bool audio_enabled = true;          // pass audio on
    uint32_t video_max_frame_size = 0;  // largest video frame in bytes; 0 = driver default
    uint32_t audio_max_frame_size = 0;  // largest audio frame in bytes; 0 = driver default
    std::string audio_url;              // a separate audio stream the driver reads itself; empty: none
    int32_t transport = 0;              // RTSP: 0 auto, 1 UDP, 2 TCP
    bool keep_alive = true;             // keep the RTSP connection alive
    std::string extra;
};

// The largest video frame a camera's source takes when its
// "videoMaxFrameSize" is 0; its buffer grows for larger frames up to this.
// Every output takes what the source takes: the stream's buffer grows up to
// it, and it leaves an FLV tag (16 MiB less 5 bytes) room for the frame in
// length-prefixed form.
constexpr uint32_t kDefaultVideoFrameCap = 16 * 1024 * 1024 - 64 * 1024;

// The largest video frame a camera with this "videoMaxFrameSize" delivers.
inline uint32_t VideoFrameCap(uint32_t video_max_frame_size) {
    return video_max_frame_size ? video_max_frame_size : kDefaultVideoFrameCap;
}

// RTSP transport words of the configuration ("auto", "udp", "tcp"); -1 for
// any other word.
int32_t TransportFromString(const std::string& word);

// The pause before a source asks again by itself for a stream that stopped,
// by the tries in a row that brought no frame: 1, 2, 5, then every 10 s.
int32_t ReopenPauseMs(int failures);

// One frame lent to a handler: the bytes are valid only during WriteMedia.
struct Packet {
    enum Type : int32_t { Video = 0, Audio = 1 };

    // Throws std::runtime_error "device_db::media::Packet invalid size" for
    // null data with a non-zero size.
    Packet(int32_t type, const uint8_t* data, uint64_t size, int64_t time_ms, int32_t key_frame);

    int32_t type;
    const uint8_t* data;
    uint64_t size;
    int64_t time_ms;    // wall-clock ms since 1970 (UTC); video: the decoding time
    int32_t key_frame;  // non-zero for a key video frame; 0 for audio
    // Video: the presentation time less time_ms, in ms; not 0 for pictures
    // shown out of decoding order (B-frames).
    int32_t composition_ms = 0;
    // Video: the block the source wrote the frame into, when it did (data
    // lies in it and nobody writes it again): a handler may keep the block
    // instead of copying the bytes.
    utils::FrameBlock block;
};

// What a source announces; an absent member leaves what the handler knew.
struct StreamParams {
    std::optional<cc_stream::VideoParams> video;
    std::optional<cc_stream::VideoRawParams> raw_video;
    std::optional<cc_stream::AudioParamsExt> audio;
};

struct SourceError {
    enum Code : int32_t { Other = 0, Connection = 1, Credentials = 2 };
    int32_t code = Other;
    std::string message;
    // The stream stopped delivering: no frame comes until the source gets
    // it back (or its owner starts it again). False for a failure the
    // stream goes on past (a file it skipped).
    bool stopped = false;
};

// Implemented by the consumer; called from the source's threads, so it must
// be thread-safe towards its own consumers.
class Handler {
public:
    virtual ~Handler() = default;
    virtual void SetStreamParams(const StreamParams& params) = 0;
    virtual void WriteMedia(const Packet& packet) = 0;
    virtual void NotifyError(const SourceError& error) = 0;
    // Video frames of the camera the source could not pass on whole (too
    // large, damaged or lost on the way); `why` says which, in words.
    virtual void NotifyDroppedFrames(uint64_t count, const std::string& why) {
        (void)count;
        (void)why;
    }
    // Of the video frames told dropped, a key frame: the pictures after it
    // up to the next key frame are built on it. Told before the next video
    // frame; `why` is what dropped it.
    virtual void NotifyKeyFrameDropped(const std::string& why) { (void)why; }
    // A new session with the camera begins, before its first frame: none of
    // its pictures is built on a frame of the session before.
    virtual void NotifySessionStarted() {}
    // Video frames passed on with a time the source made instead of the
    // camera's (which it could not use); `why` says which.
    virtual void NotifyCorrectedFrames(uint64_t count, const std::string& why) {
        (void)count;
        (void)why;
    }
    // Packets of the camera the source passed over that carried no frame
    // (RTCP that does not parse, a channel nobody asked for); `why` says which.
    virtual void NotifySkippedPackets(uint64_t count, const std::string& why) {
        (void)count;
        (void)why;
    }
    // Datagrams on the camera's media ports from another sender, dropped.
    virtual void NotifyForeignPackets(uint64_t count) { (void)count; }
    // The camera delivers, but no picture of it can be shown or recorded
    // (its key frames are dropped): `fault` says why and what mends it, in
    // words that name the setting and the value; empty: mended (a key frame
    // came through). Called when it changes.
    virtual void NotifyFault(const std::string& fault) { (void)fault; }
};

class Source : public Service {
public:
    virtual void Start(const boost::shared_ptr<Handler>& handler) = 0;
    virtual void Stop() = 0;
};

// Second base of sources that report capabilities.
class SourceWithCaps {
public:
    virtual ~SourceWithCaps() = default;
    // 1: raw pictures; 0: encoded frames.
    virtual int GetCaps() = 0;
};

// Second base of sources that also report camera events.
class SourceWithEvents {
public:
    virtual ~SourceWithEvents() = default;
    // Null when the source has none.
    virtual boost::shared_ptr<event::Source> GetEventSource() = 0;
};

}  // namespace media
}  // namespace device_db
