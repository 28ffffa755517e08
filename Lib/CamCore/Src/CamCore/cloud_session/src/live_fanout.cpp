#include "cloud_session/live_fanout.h"

#include <algorithm>

#include <cc_streams/camera_names.h>
#include <cc_streams/media_reader_manager.h>
#include <cc_streams/media_stream.h>
#include <proxy_client/ProxyControl.h>

#include "archive_replies.h"
#include "cloud_session/processor.h"
#include "cloud_session/session_env.h"
#include "cs_log.h"

#define LR_LOG(sev) CS_LOG(sev) << "<CCLiveCloudReader> "

namespace cloud_session {

std::shared_ptr<LiveFanouts> MakeLiveFanouts() { return std::make_shared<LiveFanouts>(); }

bool PackLiveFramePacket(const SessionEnv& env, const cc_stream::StreamKey& key, unsigned liveFlags, bool motionOn,
                         int64_t* motionTime, std::vector<uint8_t>* grid, const cc_stream::EncodedStream::Packet& p,
                         CProxyDataPacket* packet) {
    if (!packet->Storage()) return false;
    if (!key.stream.IsValid()) {
        LR_LOG(Debug) << "OnSendNextFrame: no video stream!";
        return false;
    }
    const int quality = key.quality ? int(*key.quality) : int(STREAM_QUALITY_HIGH);
    const bool recent = env.recentMotion && env.recentMotion(key.stream, quality);
    const bool sw = env.hasSwDetector && env.hasSwDetector(key.stream);
    const int64_t shift = env.ClockDifference();
    const bool video = p.data.type == utils::MediaCircularBuffer::MetaData::kVideo;
    const uint32_t size = static_cast<uint32_t>(p.data.size);
    uint32_t flags = liveFlags & 0x31u;
    if (video && p.data.key) flags |= 0x08;
    if (recent) flags |= 0x02;
    if (sw) flags |= 0x04;

    packet->SetCommand(1);
    packet->m_dwDataLen = 0;
    const uint8_t zero = 0;
    packet->Append(&zero, 1);
    PutU32(*packet, video ? uint32_t(std::max(p.video.width, 0)) : 0);
    PutU32(*packet, video ? uint32_t(std::max(p.video.height, 0)) : 0);
    const int64_t videoTime = video ? p.data.frameTime + shift : 0;
    PutI64(*packet, videoTime);
    packet->Append(&zero, 1);
    packet->Append(&zero, 1);
    packet->Append(&zero, 1);
    PutU32(*packet, flags);
    PutU32(*packet, video ? size : 0);
    if (video && !packet->Append(p.data.data, size)) {
        CS_LOG(Error) << "the live view of " << cc_stream::CameraText(key.stream)
                      << " through the cloud link: a picture of " << size
                      << " bytes does not fit in its packet; it is not sent";
        return false;
    }
    PutU32(*packet, video ? 0 : size);
    if (!video && !packet->Append(p.data.data, size)) {
        CS_LOG(Error) << "the live view of " << cc_stream::CameraText(key.stream)
                      << " through the cloud link: a sound frame of " << size
                      << " bytes does not fit in its packet; it is not sent";
        return false;
    }
    int64_t none = 0;
    std::vector<uint8_t> noGrid;
    LiveMotionState motion{motionTime ? *motionTime : none, grid ? *grid : noGrid};
    const int64_t at =
        PackLiveMotion(env, key.stream, quality, motionOn, sw, recent, videoTime, shift, &motion, packet);
    PutI64(*packet, video ? 0 : p.data.frameTime + shift);
    uint8_t b[8];
    proxy_client::WriteI64(b, at);
    if (!packet->Append(b, 8)) {
        CS_LOG(Error) << "the live view of " << cc_stream::CameraText(key.stream)
                      << " through the cloud link: a frame with its motion does not fit in its packet; it is not sent";
        return false;
    }
    packet->StoreLength();
    return true;
}

// ---------------------------------------------------------------- LiveFanout

LiveFanout::LiveFanout(cc_stream::MediaReaderManager& readers, const SessionEnv& env, unsigned liveFlags)
    : MediaReaderHelper(readers), env_(env), liveFlags_(liveFlags) {}

LiveFanout::~LiveFanout() { Stop(); }

bool LiveFanout::Start(const cc_stream::ConverterInfo& info) {
    name_ = "CCLiveCloudReader[Shared]" + std::to_string(info.key.stream.AsInt());
    return Run(-1, info, false);
}

void LiveFanout::Stop() {
    Cancel();
    WaitForFinished();
}

void LiveFanout::Add(LiveViewer* viewer) {
    std::lock_guard<std::mutex> l(viewersLock_);
    // The first parameters a viewer sees are its own: never refused.
    if (params_) viewer->OnStreamParams(*params_);
    viewers_.push_back(viewer);
}

bool LiveFanout::Remove(LiveViewer* viewer) {
    std::lock_guard<std::mutex> l(viewersLock_);
    kicks_.erase(std::remove(kicks_.begin(), kicks_.end(), viewer), kicks_.end());
    queuedKicks_.erase(std::remove(queuedKicks_.begin(), queuedKicks_.end(), viewer), queuedKicks_.end());
    const auto it = std::find(viewers_.begin(), viewers_.end(), viewer);
    if (it == viewers_.end()) return false;
    viewers_.erase(it);
    return true;
}

size_t LiveFanout::ViewerCount() const {
    std::lock_guard<std::mutex> l(viewersLock_);
    return viewers_.size();
}

bool LiveFanout::ContinueAfterParamsChanged(const cc_stream::EncodedStream::Meta& metadata) {
    // Each viewer judges the change by the parameters it started with; the
    // reader goes on for the others and for viewers still to come.
    std::lock_guard<std::mutex> l(viewersLock_);
    params_ = metadata;
    viewers_.erase(std::remove_if(viewers_.begin(), viewers_.end(),
                                  [&](LiveViewer* v) { return !v->OnStreamParams(metadata); }),
                   viewers_.end());
    return true;
}

bool LiveFanout::PackFrame(const cc_stream::EncodedStream::Packet& packet) {
    std::lock_guard<std::mutex> l(viewersLock_);
    kicks_.clear();
    if (viewers_.empty()) return true;
    auto frame = std::make_shared<LiveFrame>();
    const uint32_t size = static_cast<uint32_t>(std::max<size_t>(packet.data.size, 0));
    if (!frame->packet.Create(8, size + 64, 1) ||
        !PackLiveFramePacket(env_, GetInfo().key, liveFlags_, false, nullptr, nullptr, packet, &frame->packet))
        return false;
    frame->video = packet.data.type == utils::MediaCircularBuffer::MetaData::kVideo;
    frame->key = frame->video && packet.data.key;
    frame->writeTime = packet.data.writeTime;
    const LiveFramePtr shared = std::move(frame);
    viewers_.erase(std::remove_if(viewers_.begin(), viewers_.end(),
                                  [&](LiveViewer* v) {
                                      bool kick = false;
                                      const bool keep = v->OnLiveFrame(shared, packet, &kick);
                                      if (kick) kicks_.push_back(v);
                                      return !keep;
                                  }),
                   viewers_.end());
    return true;
}

// The event that runs a fan-out's queued kicks; its data names the fan-out
// (gone by then: nothing to do).
struct LiveKicks : CUserCallbackComplete {
    using Data = CallbackUserDataTempl<std::weak_ptr<LiveFanout>>;
    static LiveKicks& Get() {
        static LiveKicks* kicks = new LiveKicks;  // outlives every kernel's events
        return *kicks;
    }
    void OnUserCallbackComplete(unsigned int, CallbackUserData* data) override {
        if (!data) return;
        if (const std::shared_ptr<LiveFanout> fanout = static_cast<Data*>(data)->value.lock()) fanout->KickQueued();
    }
};

bool LiveFanout::SendFrame() {
    std::lock_guard<std::mutex> l(viewersLock_);
    const std::weak_ptr<LiveFanout> self = weak_from_this();
    if (queuedKicks_.empty()) kickKernel_ = nullptr;
    for (LiveViewer* v : kicks_) {
        CNetworkKernelBase* kernel = self.expired() ? nullptr : v->KickKernel();
        if (kernel && (!kickKernel_ || kernel == kickKernel_)) {
            kickKernel_ = kernel;
            queuedKicks_.push_back(v);
        } else {
            v->Kick();
        }
    }
    kicks_.clear();
    if (queuedKicks_.empty()) return true;
    // Merged into the event still waiting, if one does.
    kickEvent_ = kickKernel_->SetUserCallbackCompleteEvent(&LiveKicks::Get(), 0, new LiveKicks::Data(self), kickEvent_);
    if (kickEvent_ == kNkEventNone) {
        // No event (the kernel's queue is full, or it is going): kicked from
        // here.
        for (LiveViewer* v : queuedKicks_) v->Kick();
        queuedKicks_.clear();
    }
    return true;
}

void LiveFanout::KickQueued() {
    std::lock_guard<std::mutex> l(viewersLock_);
    kickEvent_ = kNkEventNone;
    std::vector<LiveViewer*> kicks;
    kicks.swap(queuedKicks_);
    for (LiveViewer* v : kicks) v->Kick();
}

// ---------------------------------------------------------------- LiveFanouts

boost::optional<LiveFanouts::Key> LiveFanouts::SharedKey(const cc_stream::ConverterInfo& info, unsigned liveFlags,
                                                         cc_stream::MediaReaderManager& readers) {
    if (info.key.preview) return boost::none;
    const cc_stream::MediaReaderManager::VideoSelection selection =
        readers.SelectVideoStream(info.key, info.video, info.zoom, true);
    if (!selection.stream || selection.transcode) return boost::none;
    // The audio as the reader manager picks it: the stream's own, none, or
    // transcoded (not shared).
    const int32_t have = selection.stream->GetAudioParams().codec;
    bool audio = false;
    if (have != -1) {
        if (!info.audio || info.audio->codec == have) audio = true;
        else if (info.audio->codec != -1) return boost::none;
    }
    return Key(selection.stream->GetStreamKey(), liveFlags, audio);
}

std::shared_ptr<LiveFanout> LiveFanouts::Join(LiveViewer* viewer, const Key& key, const cc_stream::ConverterInfo& info,
                                              const SessionEnv& env, cc_stream::MediaReaderManager& readers) {
    std::shared_ptr<LiveFanout> stale;
    std::lock_guard<std::mutex> l(lock_);
    auto it = fanouts_.find(key);
    if (it != fanouts_.end() && !it->second->IsRunning()) {
        // Its reader ended (the stream went away): a new one starts.
        stale = std::move(it->second);
        fanouts_.erase(it);
        it = fanouts_.end();
    }
    if (it == fanouts_.end()) {
        auto fanout = std::make_shared<LiveFanout>(readers, env, std::get<1>(key));
        fanout->Add(viewer);
        if (!fanout->Start(info)) return nullptr;
        fanouts_.emplace(key, fanout);
        return fanout;
    }
    it->second->Add(viewer);
    return it->second;
}

void LiveFanouts::Leave(const std::shared_ptr<LiveFanout>& fanout, LiveViewer* viewer) {
    if (!fanout) return;
    fanout->Remove(viewer);
    std::shared_ptr<LiveFanout> last;
    {
        std::lock_guard<std::mutex> l(lock_);
        if (fanout->ViewerCount() != 0) return;
        for (auto it = fanouts_.begin(); it != fanouts_.end(); ++it)
            if (it->second == fanout) {
                last = std::move(it->second);
                fanouts_.erase(it);
                break;
            }
    }
    // The last viewer: the reader stops outside the registry's lock.
    fanout->Stop();
}

size_t LiveFanouts::Count() const {
    std::lock_guard<std::mutex> l(lock_);
    size_t n = 0;
    for (const auto& f : fanouts_) n += f.second->IsRunning() ? 1 : 0;
    return n;
}

}  // namespace cloud_session
