// Where the live streams, the media readers, the motion detectors and the
// archive recording plug into the media routes of the HTTP API.
//
// The media handlers know these modules only through this file: the core
// facade fills a MediaHooks when it builds the router (AddMediaRoutes). An
// empty hook means the module is not there; the handlers then answer as
// documented at each hook, and say so once in the log.
//
// Threads: hooks are called from the HTTP server's I/O thread and from media
// reader threads, and must be safe from any thread. A MediaReader calls its
// consumer on its own task thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <cc_http/client_shares.h>
#include <json/value.h>

#include <cc_streams/converter_info.h>
#include <cc_streams/stream_params.h>
#include <utils/entity_id.h>
#include <utils/frame_block.h>

namespace cc_http_backend {

// One frame as a reader hands it over; the bytes are valid during PackFrame.
struct MediaPacket {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    int64_t time = 0;       // ms; video: the decoding time
    int32_t mediaType = 0;  // 0 video, 1 audio
    bool key = false;
    uint32_t width = 0;  // 0 when not known
    uint32_t height = 0;
    int32_t composition = 0;  // video: the presentation time less time, ms
    int64_t written = 0;      // monotonic ms the frame reached the server; 0 not known
    // Where the bytes lie (the camera stream's own block), when the reader
    // knows it: a consumer that keeps it may send from data after PackFrame.
    utils::FrameBlock block = utils::FrameBlock();
};

// Stream parameters as a reader reports them.
struct MediaMeta {
    int32_t videoCodec = -1;  // -1 no video
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t audioCodec = -1;  // -1 no audio
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    int32_t sampleFormat = 0;
};

// What a reader calls, in stream order, on its own task thread: on a change
// of stream parameters ContinueAfterParamsChanged (false stops the reader);
// per frame CheckFrame (false skips it), PackFrame (false stops), SendFrame
// (false stops; after a true one a single-frame reader stops).
class MediaReaderConsumer {
public:
    virtual ~MediaReaderConsumer() = default;
    virtual bool ContinueAfterParamsChanged(const MediaMeta& meta) = 0;
    virtual bool CheckFrame(const MediaMeta& meta) = 0;
    virtual bool PackFrame(const MediaPacket& packet) = 0;
    virtual bool SendFrame() = 0;
    // True: CheckFrame, PackFrame and SendFrame never wait, so a reader may
    // call them on the thread that wrote the frame (one call at a time).
    virtual bool HandsOnWithoutWaiting() const { return false; }
    // Before the next frame: pictures of the camera that the conversion the
    // reader reads through left out since the last frame, with the reason.
    virtual void OnPicturesLeftOut(uint64_t count, const std::string& why) {
        (void)count;
        (void)why;
    }
};

// A media reader over one camera stream, for one consumer: the media readers
// plug in here. Nothing is called on the consumer after WaitForFinished has
// returned, nor after Cancel once the current callback has returned.
class MediaReader {
public:
    virtual ~MediaReader() = default;
    // time -1: live, from the first key frame after the call; 0 or below:
    // that many ms back from the newest frame; above 0: a frame time on the
    // cloud clock. False when no reader can be made for the request.
    virtual bool Run(int64_t time, const cc_stream::ConverterInfo& info, bool singleFrame) = 0;
    // Live, from the newest key frame the stream holds when it came at most
    // ringMs ago (the picture at once, a little behind), else from the next
    // key frame. By default as Run(-1, info, false).
    virtual bool RunLive(int64_t ringMs, const cc_stream::ConverterInfo& info) {
        (void)ringMs;
        return Run(-1, info, false);
    }
    virtual void Cancel() = 0;
    virtual void WaitForFinished() = 0;
    virtual bool IsRunning() const = 0;
    // Called last on the reader's task once its run has ended, by itself or
    // after Cancel; set before Run (a reader may not call it). It is not a
    // call on the consumer, which may be going away by then: what it touches
    // has to outlive WaitForFinished.
    virtual void SetOnStopped(std::function<void()> onStopped) { (void)onStopped; }
};

// A camera stream at one quality, as the stream manager describes it.
struct LiveStreamInfo {
    utils::StreamId camera;
    int quality = 1;  // StreamQuality: 1 high, 2 medium, 4 low
    cc_stream::VideoParams lastSavedVideo;  // codec -1, 0 x 0 before the first frame
    cc_stream::AudioParams audio;           // codec -1: none
    // Frames come now: false before the first, and after the source stopped
    // or was replaced (another URL) until its next frame.
    bool connected = false;
    // Online with sound and no picture: a view of it is its sound alone.
    bool soundOnly = false;
    unsigned fps = 0;  // pictures a second the camera sends, as measured; 0 not known
};

// One day of an archive search: start of the 24-hour period (ms) and the
// records that touch it.
struct ArchiveDay {
    int64_t dayTime = 0;
    uint16_t recordCount = 0;
};

// One record of an archive search.
struct ArchiveRecord {
    uint16_t width = 0;
    uint16_t height = 0;
    int64_t startTime = 0;  // ms
    int64_t endTime = 0;
    int64_t startId = 0;
    int64_t endId = 0;
};

// How the server's own archive records one camera stream now.
struct ArchiveWriting {
    bool recording = false;       // frames of it are being written
    int64_t lastWriteMs = 0;      // wall clock of the last frame written; 0 none
    int64_t longestRecordMs = 0;  // the longest a record of it lasts; 0 not known
    // The camera was removed: nothing more is written, and its records end
    // at lastRecordedFrame (the time of the last frame they keep, as the
    // records' times go; 0 none), the last of them committed once its
    // fragment is on disk, which may be after the removal.
    bool removed = false;
    int64_t lastRecordedFrame = 0;
};

// A running archive search.
class ArchiveSearch {
public:
    virtual ~ArchiveSearch() = default;
    virtual void Stop() = 0;
};

// What archive playback is asked for: a record of one stream from a start
// time, optionally transcoded.
struct ArchivePlayParams {
    cc_stream::StreamKey key;
    std::vector<cc_stream::VideoOutputConvertedParams> video;  // one entry with codec -1: no video transcoding
    std::vector<cc_stream::AudioOutputEncodedParams> audio;
    cc_stream::ZoomControl zoom;
    uint8_t flag = 1;
    int64_t startTime = 0;  // ms
    int64_t startTime2 = 0;
    uint32_t speedCode = 0;  // 0 normal, 1 to 6 for 2 to 64
    int32_t uploadRate = 0;
    int64_t timeOffset = 0;
};

// The archive player (search and playback module): plays one record at a
// time and packs its frames as archive replies (command 340 the first frame
// with its record header, 34 the first without, 35 further frames and the
// end: u32 0). frameReady runs on the player's thread whenever a frame can
// be packed. Any thread may call Cancel and Stop.
class ArchivePlayer {
public:
    virtual ~ArchivePlayer() = default;
    // False when playback cannot start (no archive, start time 0).
    virtual bool Play(const ArchivePlayParams& params, std::function<bool()> frameReady) = 0;
    virtual void Cancel() = 0;
    virtual void Stop() = 0;
    // The next packed frame, or false when none is ready: the archive reply
    // the cloud gets, a video frame's followed by its composition time (i32
    // ms, the presentation time less the video time).
    virtual bool PackNextFrame(uint32_t& command, std::vector<uint8_t>& payload) = 0;
    virtual boost::optional<cc_stream::VideoOutputConvertedParams> GetVideoParams() const = 0;
    virtual boost::optional<cc_stream::AudioOutputEncodedParams> GetAudioParams() const = 0;
};

struct MediaHooks {
    // Core settings. Empty: no live limit, "unknown", no time shift, 4000 ms.
    std::function<unsigned()> liveLimit;
    // Each client's share of the live streams (half the live limit); null:
    // none counted.
    std::shared_ptr<http_backend::ClientShares> liveShares;
    std::function<std::string()> buildType;
    std::function<int64_t()> timeShiftMs;
    std::function<uint32_t()> preRecordTimeMs;

    // Live streams (stream manager): the camera's stream at a StreamQuality,
    // none when the camera has none. Empty: every live request fails.
    std::function<boost::optional<LiveStreamInfo>(const utils::StreamId& camera, int quality)> getVideoStream;
    // Whether the server has the camera (by the "camera" argument of the
    // media routes). Empty: every camera is taken as there, and the route
    // finds out.
    std::function<bool(const utils::StreamId& camera)> knowsCamera;
    // Whether an open archive still files the camera's records (a camera
    // removed while the server runs). Empty: none does.
    std::function<bool(const utils::StreamId& camera)> archiveHasCamera;
    // The streams the server records of the camera, as StreamQuality bits (1
    // high, 2 medium, 4 low); 0 when it records none itself (a device's own
    // archive, a camera removed): the archive alone then says what it has.
    // Empty: 0.
    std::function<int(const utils::StreamId& camera)> recordedQualities;
    // How the server records the camera's stream at a StreamQuality now, or
    // where a removed camera's records end (`removed`); none when it records
    // no such stream (a stream it does not record, a device's own archive, a
    // camera removed before the core's last start). Empty: none.
    std::function<boost::optional<ArchiveWriting>(const utils::StreamId& camera, int quality)> archiveWriting;
    // Media readers (reader manager): a reader for the consumer. Empty or
    // null: live requests fail, previews answer the default picture.
    std::function<std::unique_ptr<MediaReader>(MediaReaderConsumer& consumer, const std::string& name)> makeReader;
    // Keeps the camera's stream at a StreamQuality running while the handle
    // lives (a stream's source runs while it has clients); null when there
    // is no such stream. Empty: a view that waits for a stream's first
    // parameters counts on something else to start its source.
    std::function<std::shared_ptr<void>(const utils::StreamId& camera, int quality)> holdVideoStream;

    // Software motion detectors. Empty: no motion grid is sent.
    std::function<bool(const utils::StreamId& camera)> hasSwDetector;
    std::function<bool(const utils::StreamId& camera, int quality, int64_t& lastTime, uint32_t& width,
                       uint32_t& height, std::vector<uint8_t>& mask)>
        getDetectionData;
    std::function<bool(const utils::StreamId& camera, int quality)> isMotionActive;

    // Encoders of the codec library. Empty: the library's own sets.
    std::function<std::set<int>()> supportedVideoEncoders;
    std::function<std::set<int>()> supportedAudioEncoders;

    // Archive recording (recording manager): start an event recording of a
    // stream, ended by itself after durationMs (0: never) when it then posts
    // replyType with replyData; and end one. Empty: recording requests
    // answer 503.
    std::function<void(const std::string& name, const utils::StreamId& camera, uint32_t durationMs,
                       const std::string& replyType, const Json::Value& replyData)>
        eventRecord;
    std::function<void(const std::string& name, const utils::StreamId& camera)> eventRecordRemove;

    // Archive search (search and playback module): a search of one camera's
    // records or days between two times (ms), at a search quality (0 high,
    // 1 medium, 2 low). It later calls exactly one of its callbacks, on its
    // own thread; Stop ends it. Null or empty: "/archive/days" and
    // "/archive/list" answer 500.
    std::function<std::shared_ptr<ArchiveSearch>(const utils::StreamId& camera, int quality, int64_t begin, int64_t end,
                                                 std::function<void(const std::vector<ArchiveDay>&)> days,
                                                 std::function<void(int code, const std::string& text)> error)>
        findRecordDays;
    std::function<std::shared_ptr<ArchiveSearch>(const utils::StreamId& camera, int quality, int64_t begin, int64_t end,
                                                 std::function<void(const std::vector<ArchiveRecord>&)> records,
                                                 std::function<void(int code, const std::string& text)> error)>
        findRecordByTime;

    // A player on the archive manager. Empty or null: "/flv/archive" answers
    // 500 when a record should start.
    std::function<std::unique_ptr<ArchivePlayer>()> makeArchivePlayer;

    // Limits of the media routes.
    unsigned maxConcurrentPreviews = 4;       // transcoding previews at once
    uint32_t maxRecordDurationMs = 3600000;   // longest recording by HTTP
    // Live and preview: 504 when the first picture has not come after this
    // (a camera whose pictures cannot be decoded), as when the stream never
    // came (streamWaitMs).
    int64_t firstFrameTimeoutMs = 10000;
    // A view asked for before its camera's stream knows its picture (just
    // after a start, before the first frame) waits this long for it, then
    // answers 504.
    int64_t streamWaitMs = 10000;
    // A live FLV view of a stream that is connected starts at the newest key
    // frame the stream holds when it came within this (RunLive), or else at
    // the next one; a viewer that joins the others of a connected stream gets
    // the frames of its latest key frame on at once.
    int64_t liveRingMs = 10000;
    // Live FLV viewers. A camera stream watched by more than
    // liveBatchViewers viewers has each viewer's frames written together at
    // most every liveWriteIntervalMs (fewer, larger socket writes for a
    // little latency); smaller audiences get each frame as it comes. A viewer
    // whose queue holds more than liveQueueBytes (or three of the stream's
    // largest key frames, when that is more) or liveQueueMs of frames loses
    // them up to the next key frame.
    unsigned liveBatchViewers = 32;
    int64_t liveWriteIntervalMs = 500;
    uint64_t liveQueueBytes = 8 * 1024 * 1024;
    int64_t liveQueueMs = 3000;
};

}  // namespace cc_http_backend
