// The "rtsp", "rtsp-axis" and "rtsps" (RTSP over TLS) driver: a thin adapter from the RTSP client
// library's callbacks to the media handler.
//
// A session that ends with an error (the camera refused, went away, or sent
// nothing for the library's time-out) is reported to the handler at once as
// a stopped stream, its reason in words ("connection refused", "404 Not
// Found"), once per run of the same reason, and logged then and once a
// minute while it lasts (with the count of the others, which go to debug
// as "(again)"); the source then opens a new
// session by itself after a pause that grows while the sessions keep failing
// (1, 2, 5, then every 10 s), until Stop. The pauses are entries on the
// shared reopen scheduler, not a thread of the source's own, and every open
// takes one of the scheduler's open slots until its session has delivered a
// frame or ended: a Start while all slots are taken opens when one is free.
//
// Threading: Start and Stop are called by the owner, never at the same time.
// The library calls back on its own session thread, and the source calls the
// handler synchronously there; the sessions opened again come from the
// scheduler's thread. The handler is set before the first session opens and
// cleared only after the scheduled open is cancelled (or has returned) and
// the session is released, and the library makes no callback after release:
// once Stop returns, the handler is not called again.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include <rtspfeed/rtspfeed.h>

#include "device_db/media.h"
#include "device_db/reopen_scheduler.h"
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

    // Throws "already in use", "null handler", "failed to create rtspfeed".
    void Start(const boost::shared_ptr<media::Handler>& handler) override;
    void Stop() override;

    // The library's callbacks.
    void RTSPOnStopWithResult(int result) override;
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
    void RTSPOnVideoFramesCorrected(unsigned count, const char* why) override;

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
    // Cancels the scheduled open, then ends the session.
    void Halt();
    // Applies the transport rule and opens a session; null when the library
    // made none.
    CRtspFeedControlBase* Open();
    // The scheduled open (the scheduler's thread, holding an open slot).
    void Reopen(bool first);
    // Under lock_: the next open after pauseMs.
    void ScheduleOpenLocked(int64_t pauseMs, bool first);
    // Gives the open slot back, once.
    void ReleaseSlot();

    media::SourceSettings settings_;
    std::atomic<int32_t> transport_;
    std::atomic<bool> videoSeen_{true};
    // A frame came since the last failure: the next one is reported afresh.
    std::atomic<bool> delivered_{false};
    std::string logTag_;
    media::Handler* handler_ = nullptr;
    boost::shared_ptr<media::Handler> handlerRef_;
    bool inUse_ = false;

    // Guards the members below; never held while a session is released.
    std::mutex lock_;
    CRtspFeedControlBase* client_ = nullptr;
    bool stopping_ = false;
    int failures_ = 0;        // sessions in a row that ended without a frame
    // The lines of the failures in a row, kept across Start, so a restart
    // does not repeat them.
    utils::LogKindLimit failureLines_;
    media::ReopenScheduler::Id scheduled_ = 0;  // the open to come; 0: none
    // The session being opened holds an open slot until its first frame or end.
    std::atomic<bool> holdsSlot_{false};
};

}  // namespace rtsp
}  // namespace device_db
