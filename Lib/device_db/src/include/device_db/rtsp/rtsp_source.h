// The "rtsp", "rtsp-axis" and "rtsps" (RTSP over TLS) driver: a thin adapter from the RTSP client
// library's callbacks to the media handler.
//
// Every session is opened only once a look at the camera's address (a
// connect on the shared reopen scheduler, which costs the source no thread,
// and there an OPTIONS without credentials; not over TLS) has been
// answered; a camera that refuses, does not answer, or takes the connection
// and never answers the OPTIONS gets no session, so a source that cannot
// reach its camera holds no thread, descriptor or buffer of its own.
//
// A look or a session that ends with an error (the camera refused, did not
// answer, went away, or sent nothing for the library's time-out) is
// reported to the handler at once as a stopped stream, its reason in words
// ("connection refused", "connection timed out", "connected, but no answer
// came", "404 Not Found"), once per run of the same reason, and logged then
// and once a minute while it lasts (with the count of the others, which go
// to debug as "(again)"); the source then tries again by itself after a
// pause that grows while the tries keep failing (1, 2, 5, then every 10 s),
// until Stop.
//
// Threading: Start and Stop are called by the owner, never at the same time.
// The library calls back on its own session thread, and the source calls the
// handler synchronously there; sessions are opened, and looks reported, on
// the scheduler's thread. The handler is set before the first look and
// cleared only after the tries are cancelled (or have returned) and the
// session is released, and the library makes no callback after release:
// once Stop returns, the handler is not called again.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include <rtspfeed/rtspfeed.h>

#include "device_db/media.h"
#include "device_db/reopener.h"
#include "utils/log_limit.h"

namespace device_db {
namespace rtsp {

class Protocol : public MediaOnlyProtocol {
public:
    Protocol() : MediaOnlyProtocol({"rtsp", "rtsp-axis", "rtsps"}) {}
    boost::shared_ptr<media::Source> GetMediaSource(const media::SourceSettings& settings) override;
};

class Source : public media::Source, public CRtspFeedCallback {
public:
    explicit Source(const media::SourceSettings& settings);
    ~Source() override;

    // Throws "already in use", "null handler", and "failed to create
    // rtspfeed" for a source without a URL. The session opens later, on the
    // scheduler's thread, once the camera answered.
    void Start(const boost::shared_ptr<media::Handler>& handler) override;
    void Stop() override;

    // The library's callbacks.
    void RTSPOnStopWithResult(int result) override;
    bool RTSPOnStart() override;
    void RTSPOnStopCause(const char* cause) override;
    void RTSPOnVideoStreamType(int codec, unsigned width, unsigned height) override;
    void RTSPOnAudioStreamType(int codec, unsigned sample_rate, unsigned channels, unsigned char* config,
                               unsigned config_size) override;
    void RTSPOnNewVideoFrame(unsigned char* data, unsigned size, int key, long long time_ms) override;
    void RTSPOnNewAudioFrame(unsigned char* data, unsigned size, long long time_ms) override;
    void RTSPOnMotion(unsigned char* data, unsigned size, unsigned, long long) override;
    void RTSPOnNewVideoFrameWithComposition(unsigned char* data, unsigned size, int key, long long time_ms,
                                            int composition_ms) override;
    void RTSPOnNewVideoBlock(const utils::FrameBlock& block, unsigned char* data, unsigned size, int key,
                             long long time_ms, int composition_ms) override;
    void RTSPOnVideoFramesDropped(unsigned count, const char* why) override;
    void RTSPOnVideoKeyFrameDropped(const char* why) override;
    void RTSPOnVideoFramesCorrected(unsigned count, const char* why) override;
    void RTSPOnPacketsSkipped(unsigned count, const char* why) override;
    void RTSPOnForeignPackets(unsigned count) override;
    void RTSPOnVideoBufferGrown(unsigned size) override;
    void RTSPOnVideoFrameOverCap(size_t bytes, unsigned cap) override;

    // Without a "videoMaxFrameSize" the video buffer starts at 1.5 MiB and
    // grows with the camera's frames up to this (4K and 8K cameras send key
    // frames of megabytes).
    static constexpr uint32_t kDefaultVideoFrameCap = media::kDefaultVideoFrameCap;
    static constexpr uint32_t kDefaultVideoFrameSize = 1572864;

    // The transport of the next session: 1 UDP, 2 TCP.
    int32_t CurrentTransport() const { return transport_; }

    // Tests put a stand-in for the library's open call here; null restores it.
    using OpenFunction = CRtspFeedControlBase* (*)(const CRTSPParameters&);
    static void SetOpenFunctionForTests(OpenFunction open);

    // The words for a session's stop result: "connection refused",
    // "timed out", "404 Not Found" ...
    static std::string DescribeResult(int result);

private:
    void ReleaseClient();
    // Cancels the tries, ends the session and lets the handler go.
    void Halt();
    // Applies the transport rule and opens a session; null when the library
    // made none.
    CRtspFeedControlBase* Open();
    // The camera answered a look (the scheduler's thread).
    void OpenSession();
    // A look failed: reported as a session's end would be; the next pause.
    int64_t LookFailed(const media::Reopener::Failure& failure);
    // Under lock_, after a failed try: the pause before the next (a try that
    // brought frames starts the schedule over).
    int64_t NextPauseLocked();
    // Reports an end with its reason once per run of the same reason.
    void Report(int32_t code, const std::string& reason);

    media::SourceSettings settings_;
    // The video buffer's cap (0: it does not grow), and the size it grew to
    // in a session, where the next one starts.
    uint32_t videoCap_ = 0;
    std::atomic<uint32_t> videoSize_{0};
    // Frames over the cap dropped since the last key frame that came
    // through, and the fault told to the handler (the session's thread).
    unsigned overCapSinceKey_ = 0;
    bool faulty_ = false;
    std::atomic<int32_t> transport_;
    std::atomic<bool> videoSeen_{true};
    // The session that runs now began to play (the camera answered its
    // requests), and a picture of it came.
    std::atomic<bool> sessionPlays_{false};
    std::atomic<bool> sessionPictured_{false};
    // A frame came since the last failure: the next one is reported afresh.
    std::atomic<bool> delivered_{false};
    std::string logTag_;
    media::Handler* handler_ = nullptr;
    boost::shared_ptr<media::Handler> handlerRef_;
    bool inUse_ = false;

    // Guards the members below; never held while a session is released.
    std::mutex lock_;
    std::string stopCause_;  // RTSPOnStopCause's words for the end that follows (under lock_)
    CRtspFeedControlBase* client_ = nullptr;
    bool stopping_ = false;
    int failures_ = 0;        // tries in a row that ended without a frame
    // The lines of the failures in a row, kept across Start, so a restart
    // does not repeat them.
    utils::LogKindLimit failureLines_;

    media::Reopener reopener_;
};

}  // namespace rtsp
}  // namespace device_db
