// The common machinery of the media drivers that read a camera's stream as
// the body of an endless HTTP GET (MJPEG, WAV audio, SMT): a media source
// that runs one background request for the video URL and, when configured,
// one for a separate audio URL, and feeds each response body into a demuxer
// that finds the frames and hands them to the stream's handler.
//
// Threads: each attempt of a request begins with a look at the camera's
// address on the shared reopen scheduler and has a worker thread of its own
// (utils::AsyncHttpRequest) only once the camera answered; a camera that
// cannot be reached costs no thread. The video request's attempts alone
// touch the video demuxer, the audio request's the audio demuxer, and both
// call the one handler (a failed look from the scheduler's thread). Start,
// Stop and GetEventSource are called by the source's owner, one at a time;
// Stop returns when both requests have ended, so no handler call follows it.
//
// A request never gives up while the source runs: a refused or unanswered
// look, a status other than 200, a parse or size error of the demuxer, a
// broken connection or 10 s without a byte ends that attempt, is reported to
// the handler's NotifyError and the request is made again after its delay,
// with a back-off on repeated failures (up to 30 s).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cc_streams/stream_params.h>
#include <utils/stream_message_demuxer.h>

#include "device_db/event.h"
#include "device_db/media.h"

namespace utils {
class HttpResponse;
}

namespace http_base {

// Receiver of the motion notifications found in a video stream; the event
// source of the media source installs its handler. Notify calls the handler
// on the caller's thread with the lock held.
class MotionDetectorCtlBase {
public:
    explicit MotionDetectorCtlBase(const std::string& name);
    virtual ~MotionDetectorCtlBase() = default;
    // Throws "<name> is already running" or "<name>: null handler"; then
    // OnStarted on the caller's thread.
    void Start(const boost::function<void(device_db::event::Event&)>& handler);
    void Stop();
    // A "motion" event at timeMs, when a handler is installed.
    void Notify(long long timeMs) { Emit("motion", timeMs); }
    // An event of that type at timeMs, when a handler is installed.
    void Emit(const std::string& type, long long timeMs);

protected:
    // After a handler was installed (a driver switches the camera's own
    // detector on here); its failures are the driver's to log.
    virtual void OnStarted() {}

private:
    std::recursive_mutex mutex_;
    std::string name_;
    boost::function<void(device_db::event::Event&)> handler_;
};

// The base of the HTTP drivers' demuxers: a stream message demuxer that
// also knows the stream's handler and announces the stream parameters
// before the first frame of each kind.
class AbstractMediaStreamDemuxer : public utils::AbstractStreamMessageDemuxer {
public:
    AbstractMediaStreamDemuxer();
    ~AbstractMediaStreamDemuxer() override = 0;

    // Checks a response head before its body is fed; the base accepts only
    // the status "200" and throws otherwise.
    virtual void OnHttpHeader(const utils::HttpResponse& response);
    // Reset() of the splitter, then OnReinitialize(): every response starts
    // with a clean parser.
    void Reinitialize();

    void SetMotionDetectorCtl(MotionDetectorCtlBase* ctl) { motion_ = ctl; }
    void SetHandler(device_db::media::Handler* handler) { handler_ = handler; }
    device_db::media::Handler* GetHandler() const { return handler_; }

    // 0: frames of that kind are not expected; 1: expected, parameters not
    // announced yet; 2: announced.
    int32_t videoState = 0;
    int32_t audioState = 0;
    cc_stream::VideoParams videoParams{-1, 0, 0};
    cc_stream::AudioParams audioParams{-1, 0, 0, 0};
    std::string name;

protected:
    virtual void OnReinitialize() = 0;
    // Hand one frame to the handler (announcing the parameters first when
    // needed). Video frames when video is not expected return false; audio
    // frames when audio is not expected are dropped and return true.
    bool WriteVideoFrame(const unsigned char* data, unsigned long size, bool key, long long timeMs);
    bool WriteAudioFrame(const unsigned char* data, unsigned long size, long long timeMs);
    void NotifyMotion(long long timeMs);

private:
    device_db::media::Handler* handler_ = nullptr;
    MotionDetectorCtlBase* motion_ = nullptr;
};

struct StreamSettings : device_db::media::SourceSettings {
    StreamSettings() = default;
    explicit StreamSettings(const device_db::media::SourceSettings& base) : device_db::media::SourceSettings(base) {}

    boost::shared_ptr<MotionDetectorCtlBase> motionDetectorCtl;  // empty: the stream carries no motion
    int32_t reconnectDelayMs = -1;                               // 0 or below: at once
    boost::shared_ptr<AbstractMediaStreamDemuxer> videoDemuxer;  // required
    boost::shared_ptr<AbstractMediaStreamDemuxer> audioDemuxer;  // optional
};

// The event source of a media source whose stream carries motion.
class EventSource : public device_db::event::Source {
public:
    // Throws "http_base::EventSource.ctor invalid params" for an empty control.
    explicit EventSource(const boost::shared_ptr<MotionDetectorCtlBase>& ctl);
    ~EventSource() override;
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;
    void Start(const boost::function<void(device_db::event::Event&)>& handler) override;
    void Stop() override;

private:
    boost::shared_ptr<MotionDetectorCtlBase> ctl_;
};

class MediaSource : public device_db::media::Source, public device_db::media::SourceWithEvents {
public:
    // Throws std::invalid_argument without a video demuxer.
    explicit MediaSource(const StreamSettings& settings);
    ~MediaSource() override;
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    // Throws "already running" or "handler is null".
    void Start(const boost::shared_ptr<device_db::media::Handler>& handler) override;
    void Stop() override;
    // At most one event source lives at a time; empty without motion.
    boost::shared_ptr<device_db::event::Source> GetEventSource() override;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

// The pause before a request is made again: the normal delay after an
// attempt that delivered data, and a doubling back-off (from 1 s up to 30 s)
// after attempts that failed or brought nothing.
class RetryDelay {
public:
    explicit RetryDelay(int32_t normalDelayMs) : normal_(normalDelayMs) {}
    int32_t Next(bool failed);
    int32_t failures() const { return failures_; }

private:
    int32_t normal_;
    int32_t failures_ = 0;
};

}  // namespace http_base
