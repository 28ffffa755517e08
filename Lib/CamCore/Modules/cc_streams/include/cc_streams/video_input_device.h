// The device control of one stream, and their registry.
//
// A control listens on the core bus, on one of 16 contexts the controls
// share ("vid_ctx_" + a number the stream key picks, a thread each), for the
// stream's requests and drives its MediaSourceWrapper. Requests of one stream are carried out in posting
// order. After every request the control reconciles the source with the
// stream's wanted state (running while it has clients, is not turned off and
// starts are allowed), so a request the full queue could not take is made
// good by the next one handled.
//
// The registry makes one control per stream key, registers the stream in the
// stream manager, and at shut-down disables starts, posts "vid.disconnect",
// then detaches all controls together under one deadline. While the core
// runs, one stream's control can be removed (the camera went) or given new
// sources (the camera's URL changed) without touching any other stream.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <utils/manual_reset_event.h>
#include <utils/mbus/msgbus.h>
#include <utils/mbus/sbs_id.h>
#include <utils/mutex.h>

#include "cc_streams/media_source_manager.h"
#include "cc_streams/viewport.h"
#include "cc_streams/media_stream_manager.h"

namespace cc_stream {

class VideoInputDeviceControl {
public:
    // Throws std::runtime_error "No media stream" when the wrapper has none.
    VideoInputDeviceControl(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                            const std::shared_ptr<MediaSourceWrapper>& wrapper);
    ~VideoInputDeviceControl();
    VideoInputDeviceControl(const VideoInputDeviceControl&) = delete;
    VideoInputDeviceControl& operator=(const VideoInputDeviceControl&) = delete;

    void IgnoreStartEvents();
    // Detaches the control from the bus; waits at most 60 s. Not from a
    // handler of the control's own context.
    void Stop();
    // The two halves of Stop: BeginStop queues the detach request, WaitStopped
    // waits for it until the monotonic deadline (NowMs() clock); true when done.
    void BeginStop();
    bool WaitStopped(int64_t deadlineMs);

    device_db::media::Source* GetMediaSource() const;
    MediaStream* GetMediaStream() const { return stream_; }
    bool IsStarted() const { return started_.load(); }

    utils::mbus::HandlerResult OnDisconnectVideoInputDevice(const boost::shared_ptr<utils::mbus::Msg>&);
    utils::mbus::HandlerResult OnStartVideoStream(const boost::shared_ptr<utils::mbus::Msg>&);
    utils::mbus::HandlerResult OnStopVideoStream(const boost::shared_ptr<utils::mbus::Msg>&);
    utils::mbus::HandlerResult OnRestartVideo(const boost::shared_ptr<utils::mbus::Msg>&);
    utils::mbus::HandlerResult OnTurnStreamOn(const boost::shared_ptr<utils::mbus::Msg>&);
    utils::mbus::HandlerResult OnTurnStreamOff(const boost::shared_ptr<utils::mbus::Msg>&);
    utils::mbus::HandlerResult OnStopMsg(const boost::shared_ptr<utils::mbus::Msg>&);

private:
    // Returns true when a start was attempted.
    bool OnStartVideoStreamImpl();
    void OnStopVideoStreamImpl();
    void Reconcile(bool startTried);
    bool WantsRunning() const;

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::string name_;
    std::string context_;
    std::string keyText_;
    std::shared_ptr<MediaSourceWrapper> wrapper_;
    MediaStream* stream_;
    std::atomic<bool> ignoreStart_{false};
    std::atomic<bool> started_{false};
    std::vector<utils::mbus::SbsId> subscriptions_;
    utils::mbus::SbsId stopSubscription_;
    utils::ManualResetEvent detached_;
    bool stopRequested_ = false;
};

class VideoInputDeviceManager {
public:
    VideoInputDeviceManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus, MediaStreamManager* streams);
    ~VideoInputDeviceManager();

    // Registers the wrapper's stream with the stream manager and makes its
    // control; false (and neither) when the manager refuses the stream.
    bool AddVideoInputDevice(const std::shared_ptr<MediaSourceWrapper>& wrapper);
    // Takes the key's stream out of the stream manager, detaches its control
    // and stops its source; returns once the source is stopped (or the
    // control did not detach within timeoutMs, logged). False for an unknown
    // key. Requests of the stream posted before are carried out first.
    bool RemoveVideoInputDevice(const StreamKey& key, unsigned timeoutMs = 60000);
    // Puts a new wrapper (new sources over the same stream, see
    // MediaSourceManager::ReplaceSource) in place of the stream's old one:
    // the old control detaches and its source stops, a new control takes the
    // wrapper and restarts the stream when it has clients. The stream stays
    // registered, so its clients keep reading. False when the stream has no
    // control or the registry is stopped.
    bool ReplaceSource(const std::shared_ptr<MediaSourceWrapper>& wrapper, unsigned timeoutMs = 60000);
    void StopAll();
    // Detaches every control at once and waits for all of them until one
    // deadline (timeoutMs from now), then lets them go.
    void DeleteAll(unsigned timeoutMs = 25000);
    std::shared_ptr<VideoInputDeviceControl> GetVidCtlUnsafe(const StreamKey& key) const;
    // The same under the registry's lock, for callers beside the control thread.
    std::shared_ptr<VideoInputDeviceControl> GetVidCtl(const StreamKey& key) const;
    size_t Count() const;
    // The out frame stream of a stream fed from inside the process (its
    // source is a viewport); empty when the stream is unknown, is fed by a
    // device, its out stream is already held, or the registry is stopped.
    std::shared_ptr<OutFrameStream> AcquireOutFrameStream(const utils::StreamId& id, StreamQuality quality) const;

private:
    // Detaches one control taken out of the map and lets it go (its source stops).
    void Detach(std::shared_ptr<VideoInputDeviceControl> control, unsigned timeoutMs);

    std::map<StreamKey, std::shared_ptr<VideoInputDeviceControl>> controls_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    MediaStreamManager* streams_;
    mutable utils::Mutex lock_;
    bool stopped_ = false;
};

}  // namespace cc_stream
