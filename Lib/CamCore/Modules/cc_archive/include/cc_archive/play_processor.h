// One archive playback for one client. The processor asks the archive's
// reader to play a stream from a start time at a speed and is the reader's
// playback callback: every frame passes the play controller and the
// transcoding helpers (play_transcode.h) and is handed to the client one at a
// time. There is no queue: the processor keeps one frame
// slot, tells the client through the request callback that it is ready, and
// the task thread waits until the client's thread has called PackNextFrame,
// which copies the slot into the client's packet.
//
// Threads: Play, Cancel and Stop come from the owner (client thread or task
// finalizer); the four callbacks and the hand-over run on the play task's
// thread; PackNextFrame runs on the client's thread. Cancel is safe from any
// thread and releases a task thread waiting for the client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <cc_streams/converter_info.h>
#include <video_archive/video_arch2.h>

#include "cc_archive/play_controller.h"
#include "cc_archive/play_transcode.h"

namespace cc_archive {

struct ArchivePlayParams {
    cc_stream::StreamKey streamKey;
    std::vector<cc_stream::VideoOutputConvertedParams> videoOutputs;  // empty: recorded video unchanged
    std::vector<cc_stream::AudioOutputEncodedParams> audioOutputs;    // first codec -1: no audio
    cc_stream::ZoomControl zoom;
    bool qualitySelected = false;
    ArchiveControlParams control;
    int64_t cloudTimeDiffMs = 0;  // added to every time sent
};

// What one PackNextFrame gives the client: the archive-frame reply's fields.
// command 340: record information followed by the frame; 35: a frame, or
// with eos set the end of stream and its error text; 0: nothing to send.
struct ArchivePacket {
    struct RecordInfo {
        int32_t videoCodec = -1;
        uint16_t width = 0;
        uint16_t height = 0;
        int32_t audioCodec = -1;
        int32_t audioSampleRate = 0;
        int32_t audioChannels = 0;
        int64_t beginTime = 0;
        int64_t endTime = 0;
        int64_t thirdTime = 0;  // always 0
    };
    uint32_t command = 0;
    bool hasRecordInfo = false;
    RecordInfo info;
    bool video = false;  // otherwise audio
    bool key = false;
    int64_t time = 0;  // requester's clock; video: the decoding time
    int32_t composition = 0;  // video: the presentation time less time, ms
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> data;  // the frame's bytes (a copy)
    std::string eosText;        // end of stream: the archive error text
};

// The archive reply of one packed frame as clients receive it: command 340
// (44-byte record header, then the frame block) or 35 (the frame block): u32
// 1, u16 width, u16 height, i64 video time, u32 key, u32 video size, the
// video bytes, u32 audio size and, when there is audio, its bytes and its
// time. The end of stream is command 35 with u32 0, the error text (cut at
// its first NUL) and one NUL. False for a packet with nothing to send.
bool EncodeArchiveReply(const ArchivePacket& packet, bool endOfStream, uint32_t* command,
                        std::vector<uint8_t>* payload);

// The hand-over of one frame between the play task and the client.
class SyncBlock {
public:
    enum : int32_t { kIdle = 0, kReady = 1, kStopped = 2 };
    void Set(int32_t state);  // leaves kStopped in place
    void SetStopped();
    int32_t Wait() const;  // waits while kReady
    int32_t State() const;
    // With Mutex() held by the caller.
    std::mutex& Mutex() const { return mutex_; }
    int32_t StateLocked() const { return state_; }
    void SetLocked(int32_t state);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cond_;
    int32_t state_ = kIdle;
};

class ArchivePlayProcessor : public video_arch2::AbstractArchivePlayCallback {
public:
    ArchivePlayProcessor();
    ~ArchivePlayProcessor() override;

    bool Play(const ArchivePlayParams& params, const boost::shared_ptr<video_arch2::AbstractRecStore>& archive,
              const std::function<bool()>& requestCallback);
    void Stop();
    void Cancel();
    // Client thread, once per request callback. endOfStream tells that this
    // was the last packet.
    bool PackNextFrame(ArchivePacket* packet, bool* endOfStream);
    boost::optional<cc_stream::VideoOutputConvertedParams> GetVideoParams() const;
    boost::optional<cc_stream::AudioOutputEncodedParams> GetAudioParams() const;
    int64_t GetPlayTaskStopHint() const;
    bool IsStatePlaying() const;

    bool OnFrame(const video_arch2::ArchiveFrame& frame) override;
    bool OnRecordInfo(const video_arch2::ArchiveRecordInfo& info) override;
    void OnStop(const video_arch2::Error& error) override;
    bool OnRecordHeader(unsigned char* data, unsigned size) override;

private:
    int32_t Accept(const video_arch2::ArchiveFrame& frame);
    // A record of a camera that sends only sound: audio and no video.
    static bool SoundOnly(const video_arch2::CodecInfo& codec);
    bool TranscodeFrame(const video_arch2::ArchiveFrame& in, video_arch2::ArchiveFrame* out);
    bool SendFrame();
    void SwitchToNextSendingType();
    void SetLastError(int code, const std::string& text);
    bool PackNextFrameImpl(ArchivePacket* packet, bool* endOfStream);
    void LogPlayInfo() const;
    void LogCancelPoint(int point);

    std::atomic<bool> stopped_;
    std::function<bool()> requestCallback_;
    std::recursive_mutex callbackMutex_;
    video_arch2::ArchiveRecordInfo recordInfo_;
    video_arch2::ArchiveFrame slot_;
    uint32_t sendingState_;
    SyncBlock block_;
    ArchivePlayProcessorVideoHelper videoHelper_;
    ArchivePlayProcessorAudioHelper audioHelper_;
    std::unique_ptr<ArchivePlayController> controller_;
    boost::optional<video_arch2::Error> lastError_;
    int64_t cloudTimeDiff_ = 0;
    boost::shared_ptr<video_arch2::AbstractPlayAsyncTask> playTask_;
    // The task thread may call back before the reader's Play has returned
    // the task: it waits until Play has stored it.
    std::mutex taskMutex_;
    std::condition_variable taskCond_;
    bool taskKnown_ = false;
    // What the client reads about the output after a pack: taken when a
    // record's first frame is packed, so it always describes the packet the
    // client has, whatever the task thread sets up next.
    mutable std::mutex paramsMutex_;
    boost::optional<cc_stream::VideoOutputConvertedParams> videoParams_;
    boost::optional<cc_stream::AudioOutputEncodedParams> audioParams_;
    void TakeOutputParams();
};

// What a client connection uses to play archive records: each playback runs
// in a task holding one processor; a new Play, Stop or Cancel abandons the
// running task without waiting (it is stopped on another thread). Used from
// one client thread.
class ArchiveManager;
class ArchivePlayer {
public:
    class AsyncPlayTask;

    explicit ArchivePlayer(ArchiveManager* manager);
    ~ArchivePlayer();
    bool Play(const ArchivePlayParams& params, const std::function<bool()>& requestCallback);
    void Stop();
    void Cancel();
    bool PackNextFrame(ArchivePacket* packet, bool* endOfStream);
    boost::optional<cc_stream::VideoOutputConvertedParams> GetVideoParams() const;
    boost::optional<cc_stream::AudioOutputEncodedParams> GetAudioParams() const;

private:
    ArchiveManager* manager_;
    boost::shared_ptr<AsyncPlayTask> task_;
};

}  // namespace cc_archive
