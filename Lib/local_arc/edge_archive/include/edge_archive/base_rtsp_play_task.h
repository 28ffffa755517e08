// The playback task of the edge kinds that replay a recording over RTSP: the
// RTSP library's callbacks become archive frames for the play callback.
//
// Threads: the task body (opening the session) runs on the task's thread;
// the RTSP callbacks arrive in order on the session's thread. Stop cancels,
// joins the body and releases the session, after which no callback of the
// session arrives. The play callback's OnStop is called at most once per
// task: an error reported here, a refused start or the session's end,
// whichever comes first.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/optional.hpp>

#include <rtspfeed/rtspfeed.h>
#include <video_archive/base_async_task.h>

namespace video_arch2 {

// The picture size a key frame carries, when the codec's parser finds one.
boost::optional<std::pair<unsigned, unsigned>> ParseVideo(int codec, const uint8_t* data, unsigned size);

class BaseRtspPlayAsyncTask : public BasePlayAsyncTask, public CRtspFeedCallback {
public:
    ~BaseRtspPlayAsyncTask() override;

    void Stop() override;
    int GetStopHint() const override { return 1; }

    void RTSPOnStopWithResult(int result) override;
    void RTSPOnVideoStreamType(int codec, unsigned width, unsigned height) override;
    void RTSPOnAudioStreamType(int codec, unsigned sampleRate, unsigned channels, unsigned char* extra,
                               unsigned extraSize) override;
    void RTSPOnNewVideoFrame(unsigned char* data, unsigned size, int isKey, long long streamMs) override;
    // streamMs is the picture's decoding time; it is shown compositionMs later.
    void RTSPOnNewVideoFrameWithComposition(unsigned char* data, unsigned size, int isKey, long long streamMs,
                                            int compositionMs) override;
    void RTSPOnNewAudioFrame(unsigned char* data, unsigned size, long long streamMs) override;
    void RTSPOnMotion(unsigned char*, unsigned, unsigned, long long) override {}

protected:
    virtual int64_t EvalTime(int64_t streamMs) = 0;
    virtual CRtspFeedControlBase* GetRtspFeedControl() = 0;
    virtual ArchiveRecordInfo& GetRecordInfo() = 0;
    virtual AbstractArchivePlayCallback* GetCallback() = 0;
    virtual std::string GetLogTag() const = 0;
    virtual bool IsResourceBusy() const { return false; }
    // Called by Stop once the session is released; the kind forgets its handle.
    virtual void ForgetRtspFeedControl() = 0;

    // Reports an error once and ignores the frames that follow.
    void ProcessError(int32_t code, const std::string& text);
    // The one report of the task's end; false when one was made already.
    bool ReportStop(int32_t code, const std::string& text);

private:
    void ProcessFrame(ArchiveFrameId kind, const unsigned char* data, unsigned size, bool isKey, int64_t streamMs,
                      int32_t compositionMs = 0);

    int64_t lastKeyTime_ = 0;
    bool started_ = false;
    bool stopped_ = false;
    std::atomic<bool> reported_{false};
};

}  // namespace video_arch2
