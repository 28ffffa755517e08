#include "cc_streams/video_input_device.h"

#include <functional>
#include <stdexcept>

#include <boost/bind/bind.hpp>
#include <boost/blank.hpp>

#include "cc_streams/stream_format.h"

namespace cc_stream {

namespace {
const char* const kVidStopMsgQueue = "stop_forever";
const char* const kTag = "VideoInputDevice";
// The contexts the controls share (a thread each): a camera that cannot be
// reached costs no thread of its own here.
const size_t kSharedContexts = 16;
#define VID_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<" << kTag << "> "
#define VIDM_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<VideoInputDeviceManager> "
using boost::placeholders::_1;
}  // namespace

VideoInputDeviceControl::VideoInputDeviceControl(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                 const std::shared_ptr<MediaSourceWrapper>& wrapper)
    : bus_(bus), wrapper_(wrapper), stream_(wrapper ? wrapper->GetStream().get() : nullptr) {
    if (!stream_) {
        VID_LOG(Error) << "CreateVideoStreams: failed, no media stream";
        throw std::runtime_error("No media stream");
    }
    name_ = stream_->GetStreamName();
    keyText_ = FormatStreamKey(stream_->GetStreamKey());
    // A stream's requests all go to one context, so they stay in order; the
    // queue has no count limit, as thousands of streams start at once.
    context_ = std::string(kVidCtxPrefix) + "_" + std::to_string(std::hash<std::string>()(keyText_) % kSharedContexts);
    const utils::mbus::Result made =
        bus_->CreateContext(context_, utils::mbus::GroupParams::kUnlimited, utils::mbus::GroupParams::kRefuse);
    if (!made && made.GetError() != utils::mbus::kAlreadyExists) VID_LOG(Error) << "Failed to create context " << context_;

    std::vector<utils::mbus::SbsParams> params;
    auto add = [&](const std::string& type, utils::mbus::HandlerResult (VideoInputDeviceControl::*fn)(
                                                 const boost::shared_ptr<utils::mbus::Msg>&)) {
        params.emplace_back(type, context_, boost::bind(fn, this, _1), 0);
    };
    add(kVidDisonnectAll, &VideoInputDeviceControl::OnDisconnectVideoInputDevice);
    add(JoinFormats(kVidStartPrefix, keyText_), &VideoInputDeviceControl::OnStartVideoStream);
    add(JoinFormats(kVidStopPrefix, keyText_), &VideoInputDeviceControl::OnStopVideoStream);
    add(JoinFormats(kVidRestartPrefix, keyText_), &VideoInputDeviceControl::OnRestartVideo);
    add(JoinFormats(kVidTurnOnPrefix, keyText_), &VideoInputDeviceControl::OnTurnStreamOn);
    add(JoinFormats(kVidTurnOffPrefix, keyText_), &VideoInputDeviceControl::OnTurnStreamOff);
    if (!bus_->Subscribe(params, &subscriptions_, true)) VID_LOG(Error) << "Failed to subscribe " << name_;
    stopSubscription_ = bus_->Subscribe(
        utils::mbus::SbsParams(JoinFormats(kVidStopMsgQueue, keyText_), context_,
                               boost::bind(&VideoInputDeviceControl::OnStopMsg, this, _1), 0),
        true);
}

VideoInputDeviceControl::~VideoInputDeviceControl() {
    ignoreStart_.store(true);
    stopSubscription_ = utils::mbus::SbsId();
    subscriptions_.clear();
    // Once detached no handler runs any more: a source still running is
    // stopped here, and its stream goes offline.
    if (detached_.IsSet() && started_.load()) OnStopVideoStreamImpl();
    wrapper_.reset();
}

void VideoInputDeviceControl::IgnoreStartEvents() { ignoreStart_.exchange(true); }

device_db::media::Source* VideoInputDeviceControl::GetMediaSource() const {
    return wrapper_ ? wrapper_->GetPrimarySource().get() : nullptr;
}

bool VideoInputDeviceControl::WantsRunning() const {
    return !ignoreStart_.load() && stream_->GetClientsCount() != 0 && !stream_->IsStreamTurnedOff();
}

void VideoInputDeviceControl::Reconcile(bool startTried) {
    if (started_.load() && stream_->GetClientsCount() == 0) {
        VID_LOG(Trace) << "Reconcile: no clients left, stopping " << name_;
        OnStopVideoStreamImpl();
    } else if (!started_.load() && !startTried && WantsRunning()) {
        VID_LOG(Trace) << "Reconcile: clients waiting, starting " << name_;
        OnStartVideoStreamImpl();
    }
}

utils::mbus::HandlerResult VideoInputDeviceControl::OnStartVideoStream(const boost::shared_ptr<utils::mbus::Msg>&) {
    if (ignoreStart_.load()) {
        VID_LOG(Warning) << "OnStartVideoStream: stopping. Start disabled " << name_;
        Reconcile(true);
        return utils::mbus::kKeepSubscription;
    }
    Reconcile(OnStartVideoStreamImpl());
    return utils::mbus::kKeepSubscription;
}

bool VideoInputDeviceControl::OnStartVideoStreamImpl() {
    VID_LOG(Trace) << "OnStartVideoStream: begin " << name_;
    if (started_.load()) {
        VID_LOG(Trace) << "OnStartVideoStream: already started " << name_;
        return false;
    }
    if (stream_->IsStreamTurnedOff()) {
        VID_LOG(Trace) << "OnStartVideoStream: stream is turned off " << name_;
        return false;
    }
    stream_->ResetStreamParams();
    VID_LOG(Trace) << "OnStartVideoStream: reset parameters for this stream " << name_;
    try {
        wrapper_->Start();
        started_.store(true);
        VID_LOG(Trace) << "OnStartVideoStream: end " << name_;
    } catch (const std::exception& e) {
        VID_LOG(Error) << "OnStartVideoStream: can't start video stream! " << name_ << ", exception: " << e.what();
    }
    return true;
}

utils::mbus::HandlerResult VideoInputDeviceControl::OnStopVideoStream(const boost::shared_ptr<utils::mbus::Msg>&) {
    OnStopVideoStreamImpl();
    Reconcile(false);
    return utils::mbus::kKeepSubscription;
}

void VideoInputDeviceControl::OnStopVideoStreamImpl() {
    VID_LOG(Trace) << "OnStopVideoStream: begin " << name_;
    if (!started_.load()) {
        VID_LOG(Trace) << "OnStopVideoStream: already stopped " << name_;
        return;
    }
    started_.store(false);
    try {
        wrapper_->Stop();
    } catch (const std::exception& e) {
        VID_LOG(Error) << "OnStopVideoStream: violating requirements: " << name_ << ", exception: " << e.what();
    }
    stream_->DisconnectStream();
    VID_LOG(Trace) << "OnStopVideoStream: end " << name_;
}

utils::mbus::HandlerResult VideoInputDeviceControl::OnRestartVideo(const boost::shared_ptr<utils::mbus::Msg>&) {
    VID_LOG(Trace) << "OnRestartVideo: Begin " << name_;
    if (ignoreStart_.load()) {
        VID_LOG(Trace) << "OnRestartVideo: disable auto restart " << name_;
        return utils::mbus::kKeepSubscription;
    }
    OnStopVideoStreamImpl();
    bool tried = false;
    if (stream_->GetClientsCount() != 0) tried = OnStartVideoStreamImpl();
    Reconcile(tried);
    VID_LOG(Trace) << "OnRestartVideo: End " << name_;
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult VideoInputDeviceControl::OnTurnStreamOn(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    stream_->SetStreamTurnedOff(false);
    stream_->SyncSettingsWithConfigFile();
    if (stream_->GetClientsCount() != 0) return OnStartVideoStream(msg);
    Reconcile(false);
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult VideoInputDeviceControl::OnTurnStreamOff(const boost::shared_ptr<utils::mbus::Msg>&) {
    stream_->SetStreamTurnedOff(true);
    stream_->SyncSettingsWithConfigFile();
    OnStopVideoStreamImpl();
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult VideoInputDeviceControl::OnDisconnectVideoInputDevice(
    const boost::shared_ptr<utils::mbus::Msg>&) {
    VID_LOG(Trace) << "Disconnect: Begin " << name_;
    OnStopVideoStreamImpl();
    VID_LOG(Trace) << "Disconnect: End " << name_;
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult VideoInputDeviceControl::OnStopMsg(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    subscriptions_.clear();
    msg->SetProcessed();
    detached_.Set();
    return utils::mbus::kEndSubscription;
}

void VideoInputDeviceControl::BeginStop() {
    ignoreStart_.store(true);
    if (stopRequested_) return;
    stopRequested_ = true;
    // Broadcast like the requests themselves, so it reaches the control's
    // queue behind every request posted before it.
    if (!bus_->Post(JoinFormats(kVidStopMsgQueue, keyText_), utils::mbus::MsgParams())) {
        VID_LOG(Error) << "Stop: the detach request could not be posted " << name_;
    }
}

bool VideoInputDeviceControl::WaitStopped(int64_t deadlineMs) {
    const int64_t left = deadlineMs - NowMs();
    const bool done = detached_.WaitFor(left > 0 ? left : 0) == 0;
    VID_LOG(Trace) << "Stopped vid: " << name_;
    return done;
}

void VideoInputDeviceControl::Stop() {
    BeginStop();
    WaitStopped(NowMs() + 60000);
}

// ---- registry ----

VideoInputDeviceManager::VideoInputDeviceManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                 MediaStreamManager* streams)
    : bus_(bus), streams_(streams) {}

VideoInputDeviceManager::~VideoInputDeviceManager() { DeleteAll(); }

bool VideoInputDeviceManager::AddVideoInputDevice(const std::shared_ptr<MediaSourceWrapper>& wrapper) {
    if (!wrapper) {
        VIDM_LOG(Error) << "AddVideoInputDevice: Video input device = NULL! Error!";
        return false;
    }
    utils::LockGuard<utils::Mutex> lock(lock_);
    if (stopped_) return false;
    if (!wrapper->GetStream()) {
        VID_LOG(Error) << "CreateVideoStreams: failed, no media stream";
        return false;
    }
    const StreamKey key = wrapper->GetStream()->GetStreamKey();
    if (controls_.count(key)) {
        VIDM_LOG(Error) << "AddVideoInputDevice: Video input device already exists! Error!";
        return false;
    }
    // The registry may refuse the stream (a camera past the limit): then
    // there is no control either, and the caller hears of it.
    if (streams_ && !streams_->AddStream(wrapper->GetStream())) return false;
    try {
        controls_[key] = std::make_shared<VideoInputDeviceControl>(bus_, wrapper);
    } catch (const std::exception& e) {
        VIDM_LOG(Error) << "AddVideoInputDevice: " << key << ": " << e.what();
        controls_.erase(key);
        if (streams_) streams_->RemoveStream(key);
        return false;
    }
    return true;
}

void VideoInputDeviceManager::Detach(std::shared_ptr<VideoInputDeviceControl> control, unsigned timeoutMs) {
    control->BeginStop();
    if (!control->WaitStopped(NowMs() + timeoutMs))
        VIDM_LOG(Warning) << "Detach: " << control->GetMediaStream()->GetStreamName() << " did not detach in time";
    control.reset();  // a detached control stops its running source as it goes
}

bool VideoInputDeviceManager::RemoveVideoInputDevice(const StreamKey& key, unsigned timeoutMs) {
    std::shared_ptr<VideoInputDeviceControl> control;
    {
        utils::LockGuard<utils::Mutex> lock(lock_);
        auto it = controls_.find(key);
        if (it == controls_.end()) return false;
        control = it->second;
        controls_.erase(it);
        if (streams_) streams_->RemoveStream(key);
    }
    Detach(std::move(control), timeoutMs);
    VIDM_LOG(Info) << "RemoveVideoInputDevice: " << key << " removed";
    return true;
}

bool VideoInputDeviceManager::ReplaceSource(const std::shared_ptr<MediaSourceWrapper>& wrapper, unsigned timeoutMs) {
    if (!wrapper || !wrapper->GetStream()) return false;
    const StreamKey key = wrapper->GetStream()->GetStreamKey();
    std::shared_ptr<VideoInputDeviceControl> old;
    {
        utils::LockGuard<utils::Mutex> lock(lock_);
        auto it = controls_.find(key);
        if (stopped_ || it == controls_.end()) return false;
        old = it->second;
        controls_.erase(it);
    }
    Detach(std::move(old), timeoutMs);
    {
        utils::LockGuard<utils::Mutex> lock(lock_);
        if (stopped_ || controls_.count(key)) return false;
        try {
            controls_[key] = std::make_shared<VideoInputDeviceControl>(bus_, wrapper);
        } catch (const std::exception&) {
            controls_.erase(key);
            return false;
        }
    }
    // A start asked for while no control listened is made good here.
    wrapper->GetStream()->Restart();
    VIDM_LOG(Info) << "ReplaceSource: " << key << " has new sources";
    return true;
}

void VideoInputDeviceManager::StopAll() {
    utils::LockGuard<utils::Mutex> lock(lock_);
    stopped_ = true;
    for (auto& c : controls_) c.second->IgnoreStartEvents();
    bus_->Post(kVidDisonnectAll, utils::mbus::MsgParams());
}

void VideoInputDeviceManager::DeleteAll(unsigned timeoutMs) {
    std::map<StreamKey, std::shared_ptr<VideoInputDeviceControl>> gone;
    {
        utils::LockGuard<utils::Mutex> lock(lock_);
        gone.swap(controls_);
    }
    if (gone.empty()) return;
    for (auto& c : gone) c.second->BeginStop();
    const int64_t deadline = NowMs() + timeoutMs;
    size_t late = 0;
    for (auto& c : gone)
        if (!c.second->WaitStopped(deadline)) ++late;
    if (late) VIDM_LOG(Warning) << "DeleteAll: " << late << " of " << gone.size() << " controls did not detach in time";
}

std::shared_ptr<VideoInputDeviceControl> VideoInputDeviceManager::GetVidCtlUnsafe(const StreamKey& key) const {
    auto it = controls_.find(key);
    return it == controls_.end() ? nullptr : it->second;
}

std::shared_ptr<VideoInputDeviceControl> VideoInputDeviceManager::GetVidCtl(const StreamKey& key) const {
    utils::LockGuard<utils::Mutex> lock(lock_);
    return GetVidCtlUnsafe(key);
}

size_t VideoInputDeviceManager::Count() const {
    utils::LockGuard<utils::Mutex> lock(lock_);
    return controls_.size();
}

std::shared_ptr<OutFrameStream> VideoInputDeviceManager::AcquireOutFrameStream(const utils::StreamId& id,
                                                                              StreamQuality quality) const {
    utils::LockGuard<utils::Mutex> lock(lock_);
    if (stopped_) return nullptr;
    auto it = controls_.find(StreamKey(id, quality, false));
    if (it == controls_.end() || !it->second) return nullptr;
    auto* source = dynamic_cast<OutFrameStreamSource*>(it->second->GetMediaSource());
    return source ? source->AcquireOutFrameStream() : nullptr;
}

}  // namespace cc_stream
