// The "rtsp" and "rtsp-axis" driver: a thin adapter from the RTSP client
// library's callbacks to the media handler.
//
// Threading: Start and Stop are called by the owner, never at the same time.
// The library calls back on its own session thread, and the source calls the
// handler synchronously there. The handler is set before the session opens
// and cleared only after the session is released, and the library makes no
// callback after release: once Stop returns, the handler is not called again.
#pragma once

#include <atomic>
#include <string>

#include <rtspfeed/rtspfeed.h>

#include "device_db/media.h"

namespace device_db {
namespace rtsp {

class Protocol : public MediaOnlyProtocol {
public:
    Protocol() : MediaOnlyProtocol({"rtsp", "rtsp-axis"}) {}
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

    // The transport of the next session: 1 UDP, 2 TCP.
    int32_t CurrentTransport() const { return transport_; }

    // Tests put a stand-in for the library's open call here; null restores it.
    using OpenFunction = CRtspFeedControlBase* (*)(const CRTSPParameters&);
    static void SetOpenFunctionForTests(OpenFunction open);

private:
    void ReleaseClient();

    media::SourceSettings settings_;
    int32_t transport_;
    std::atomic<bool> videoSeen_{true};
    std::string logTag_;
    media::Handler* handler_ = nullptr;
    boost::shared_ptr<media::Handler> handlerRef_;
    bool inUse_ = false;
    CRtspFeedControlBase* client_ = nullptr;
};

}  // namespace rtsp
}  // namespace device_db
