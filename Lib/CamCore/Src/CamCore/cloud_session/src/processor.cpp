#include "cloud_session/processor.h"

#include <algorithm>

#include <NetworkKernel/ConnectionData.h>
#include <NetworkKernel/NetworkKernel.h>
#include <cc_jsoncmd/cc_info_subscribe.h>
#include <cc_archive/archive_manager.h>
#include <cc_http/converter_info.h>
#include <cc_cdi/types.h>
#include <cc_jsoncmd/CcMessages.h>
#include <cc_jsoncmd/cloud_forward.h>
#include <json/reader.h>
#include <json/writer.h>
#include <cc_streams/camera_names.h>
#include <cc_streams/media_reader_manager.h>
#include <cc_streams/media_stream.h>
#include <cc_streams/media_stream_manager.h>
#include <utils/mbus/msgbus.h>
#include <utils/property_map.h>

#include "archive_replies.h"
#include "cloud_session/archive_async_ops.h"
#include "cs_log.h"
#include "utils/thread_join.h"

using cloud_session::NewReply;
using cloud_session::PackRecords;
using cloud_session::PutI64;
using cloud_session::PutU32;

namespace {

const char* const kSenderCtx = "CloudSenderCtx";

// A reply prepared off the kernel thread, sent by user operation 6.
struct ReadyReply : CallbackUserData {
    std::unique_ptr<CProxyDataPacket> packet;
    void Delete() override { delete this; }
};

}  // namespace

// ---------------------------------------------------------------- worker

// Bound to a reference by the clock's duration: it needs its one definition.
const int CProcessorThread::kIdleTimeoutMs;

CProcessorThread::~CProcessorThread() { Stop(); }

void CProcessorThread::Start(CCamCoreProcessor* processor) {
    Stop();
    std::lock_guard<std::mutex> l(m_);
    processor_ = processor;
    events_.clear();
    stopped_ = false;
}

void CProcessorThread::Stop() {
    std::thread worker;
    {
        std::lock_guard<std::mutex> l(m_);
        stopped_ = true;
        cv_.notify_all();
        worker = std::move(thread_);
    }
    // Queued events still run before the worker ends: a close is never lost.
    utils::JoinThread(worker);
    {
        std::lock_guard<std::mutex> l(m_);
        events_.clear();
    }
    FinalizeAsyncOps();
}

bool CProcessorThread::Queue(Event event, bool clearFirst) {
    std::unique_lock<std::mutex> l(m_);
    if (stopped_) {
        CS_LOG(Debug) << "CQueueThread::AddToQueue: queue stopped";
        return false;
    }
    if (clearFirst) events_.clear();
    events_.push_back(std::move(event));
    cv_.notify_one();
    if (running_) return true;
    // The previous worker has left its loop; it needs the lock no more.
    utils::JoinThread(thread_);
    running_ = true;
    try {
        thread_ = std::thread(&CProcessorThread::Run, this);
    } catch (const std::system_error& e) {
        running_ = false;
        CS_LOG(Error) << "the cloud link: a viewer's request cannot be served: no thread can be started for it ("
                      << e.what() << ")";
        return false;
    }
    return true;
}

bool CProcessorThread::Post(std::function<void()> event) { return Queue(Event{std::move(event), false}, false); }

bool CProcessorThread::RequestProcessorClose() {
    CCamCoreProcessor* p = processor_;
    return Queue(Event{[this, p] {
                           CS_LOG(Trace) << "CProcessorThread::ProcessProcessorClose begin";
                           FinalizeAsyncOps();
                           p->OnProcessorThreadCloseProcessor();
                           CS_LOG(Trace) << "CProcessorThread::ProcessProcessorClose end";
                       },
                       true},
                 true);
}

bool CProcessorThread::Running() const {
    std::lock_guard<std::mutex> l(m_);
    return running_;
}

void CProcessorThread::Run() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        if (events_.empty()) {
            if (stopped_) break;
            if (!cv_.wait_for(l, std::chrono::milliseconds(kIdleTimeoutMs),
                              [this] { return stopped_ || !events_.empty(); })) {
                CS_LOG(Debug) << "CQueueThread::ProcessorThread: wait queue timeout";
                break;
            }
            continue;
        }
        Event e = std::move(events_.front());
        events_.pop_front();
        l.unlock();
        e.run();
        l.lock();
        if (e.close) {
            events_.clear();
            break;
        }
    }
    running_ = false;
}

void CProcessorThread::AddAsyncOp(const boost::shared_ptr<CamCore::AbstractAsyncTask>& op) {
    if (!op) return;
    std::lock_guard<std::mutex> l(opsLock_);
    ops_.push_back(op);
}

size_t CProcessorThread::AsyncOpCount() const {
    std::lock_guard<std::mutex> l(opsLock_);
    return ops_.size();
}

void CProcessorThread::FinalizeAsyncOps() {
    std::vector<boost::shared_ptr<CamCore::AbstractAsyncTask>> ops;
    {
        std::lock_guard<std::mutex> l(opsLock_);
        ops.swap(ops_);
    }
    if (ops.empty()) return;
    for (const auto& op : ops) op->Cancel();
    const cloud_session::SessionEnv* env = processor_ ? &processor_->Env() : nullptr;
    if (env && env->finalizeTasks) {
        env->finalizeTasks(ops);
        return;
    }
    // Without a finalizer the operations stop here; their searches are
    // cancelled already, so this waits only for them to notice.
    for (const auto& op : ops) op->Stop();
}

void CProcessorThread::AsyncOp::Cancel() {
    {
        std::lock_guard<std::mutex> l(lock_);
        owner_ = nullptr;
    }
    DoCancel();
}

void CProcessorThread::AsyncOp::Stop() {
    Cancel();
    DoStop();
}

void CProcessorThread::AsyncOp::Deactivate() {
    std::lock_guard<std::mutex> l(lock_);
    owner_ = nullptr;
}

bool CProcessorThread::AsyncOp::IsActive() const {
    std::lock_guard<std::mutex> l(lock_);
    return owner_ != nullptr;
}

void CProcessorThread::AsyncOp::PostSendRequest(std::unique_ptr<CProxyDataPacket> packet) {
    std::lock_guard<std::mutex> l(lock_);
    if (owner_ && owner_->Processor()) owner_->Processor()->OnProcessorThreadReady(std::move(packet));
}

void CProcessorThread::AsyncOp::PostCloseConnectionRequest() {
    std::lock_guard<std::mutex> l(lock_);
    if (owner_ && owner_->Processor()) owner_->Processor()->OnProcessorThreadReady(nullptr);
}

bool CProcessorThread::AsyncProcessArchiveQueryRecordInfo(const ARCHIVE_RECORD_ID& id) {
    std::shared_ptr<cc_archive::ArchiveManager> archives = cc_archive::GetMainArchiveManager();
    boost::shared_ptr<video_arch2::AbstractRecStore> archive =
        archives ? archives->GetRecStore(utils::StreamId(id.stream)) : nullptr;
    boost::shared_ptr<video_arch2::AbstractRecStoreReader> reader = archive ? archive->GetReader() : nullptr;
    if (!reader) return false;
    AddAsyncOp(ArchiveQueryRecordInfoAsyncOp::Create(this, utils::StreamId(id.stream),
                                                     int(id.qualityPresent ? id.quality : 0), reader, id.time, 1,
                                                     5000));
    CS_LOG(Debug) << "CProcessorThread::AsyncProcessArchiveQueryRecordInfo: processing request in async mode";
    return true;
}

// ---------------------------------------------------------------- live reader

#define LR_LOG(sev) CS_LOG(sev) << "<CCLiveCloudReader> "

CamCoreLiveMediaReaderHelper::CamCoreLiveMediaReaderHelper(CCamCoreProcessor* processor,
                                                           cc_stream::MediaReaderManager& readers,
                                                           const cloud_session::SessionEnv& env)
    : MediaReaderHelper(readers), processor_(processor), env_(env), readers_(readers) {
    if (!packet_.Create(8, 1024, 1))
        CS_LOG(Error) << "the cloud link: a live viewer's send buffer cannot be made (out of memory?)";
}

CamCoreLiveMediaReaderHelper::~CamCoreLiveMediaReaderHelper() { StopAndWait(); }

bool CamCoreLiveMediaReaderHelper::Run(long long frameTime, const cc_stream::ConverterInfo& settings, unsigned flags,
                                       bool preview) {
    flags_ = flags;
    motionTime_ = 0;
    motion_.exchange(false);
    inFlight_ = false;
    videoCodec_ = -1;
    width_ = height_ = 0;
    audioCodec_ = -1;
    audioRate_ = audioChannels_ = audioFormat_ = 0;
    const char* mode = preview ? "Preview" : frameTime == -1 ? "Live" : "Archive";
    name_ = std::string("CCLiveCloudReader[") + mode + "]" + std::to_string(settings.key.stream.AsInt());
    boost::optional<cloud_session::LiveFanouts::Key> key;
    if (env_.liveFanouts && frameTime == -1 && !preview)
        key = cloud_session::LiveFanouts::SharedKey(settings, flags, readers_);
    if (!key) return MediaReaderHelper::Run(frameTime, settings, preview);
    {
        std::lock_guard<std::mutex> l(sharedLock_);
        if (shared_) {
            LR_LOG(Debug) << "Run: already running, this = " << this;
            return false;
        }
        shared_ = true;
        sharedInfo_ = settings;
        queue_.clear();
        joinTime_ = int64_t(utils::GetMonotonicTimeInMs());
        waitKey_ = true;
        ended_ = false;
    }
    // The registry calls this viewer's hooks as soon as it is on, so the
    // state above is ready first.
    std::shared_ptr<cloud_session::LiveFanout> fanout =
        env_.liveFanouts->Join(this, *key, settings, env_, readers_);
    std::lock_guard<std::mutex> l(sharedLock_);
    fanout_ = fanout;
    shared_ = fanout_ != nullptr;
    return shared_;
}

void CamCoreLiveMediaReaderHelper::StopAndWait() {
    std::shared_ptr<cloud_session::LiveFanout> fanout;
    {
        std::lock_guard<std::mutex> l(sharedLock_);
        fanout = std::move(fanout_);
        fanout_.reset();
    }
    if (fanout) {
        env_.liveFanouts->Leave(fanout, this);
        // A frame in flight stays referenced until its send completes.
        std::lock_guard<std::mutex> l(sharedLock_);
        queue_.clear();
        ended_ = true;
        shared_ = false;
        return;
    }
    Cancel();
    WaitForFinished();
    inFlight_ = false;
}

bool CamCoreLiveMediaReaderHelper::IsActive() const {
    {
        std::lock_guard<std::mutex> l(sharedLock_);
        if (shared_) return !ended_ && (!fanout_ || fanout_->IsRunning());
    }
    return IsRunning();
}

const cc_stream::ConverterInfo& CamCoreLiveMediaReaderHelper::GetInfo() const {
    std::lock_guard<std::mutex> l(sharedLock_);
    return shared_ ? sharedInfo_ : MediaReaderHelper::GetInfo();
}

uint64_t CamCoreLiveMediaReaderHelper::DroppedFrames() const {
    std::lock_guard<std::mutex> l(sharedLock_);
    return dropped_;
}

void CamCoreLiveMediaReaderHelper::ConnectionChanged() {
    std::lock_guard<std::mutex> l(sharedLock_);
    sending_.reset();
    scheduled_ = false;
    queue_.clear();
}

bool CamCoreLiveMediaReaderHelper::OnStreamParams(const cc_stream::EncodedStream::Meta& metadata) {
    if (ContinueAfterParamsChanged(metadata)) return true;
    std::lock_guard<std::mutex> l(sharedLock_);
    ended_ = true;
    queue_.clear();
    return false;
}

bool CamCoreLiveMediaReaderHelper::OnLiveFrame(const cloud_session::LiveFramePtr& shared,
                                               const cc_stream::EncodedStream::Packet& raw, bool* kick) {
    const bool motion = motion_.load();
    std::unique_lock<std::mutex> l(sharedLock_);
    if (ended_) return false;
    if (sending_) {
        const int64_t late = int64_t(utils::GetMonotonicTimeInMs()) - sendStart_;
        if (late > int64_t(kDefaultSendTimeoutMs)) {
            CS_LOG(Warning) << "the live view of " << cc_stream::CameraText(sharedInfo_.key.stream)
                            << " through the cloud link ends: a frame was not sent within " << kDefaultSendTimeoutMs
                            << " ms (the viewer's network is too slow)";
            ended_ = true;
            queue_.clear();
            return false;
        }
    }
    if (queue_.size() >= kMaxQueuedFrames) {
        // The connection lags: what waits is dropped, and the viewer goes on
        // from the next key frame.
        CS_LOG(Warning) << "the live view of " << cc_stream::CameraText(sharedInfo_.key.stream)
                        << " through the cloud link lags (the viewer's network is too slow): " << queue_.size()
                        << " frames dropped up to the next key frame";
        dropped_ += queue_.size();
        queue_.clear();
        waitKey_ = true;
        lagging_ = true;
        joinTime_ = 0;
    }
    if (waitKey_) {
        // Its own start: the first video key frame written after it joined.
        if (!shared->key || shared->writeTime < joinTime_) {
            if (lagging_) ++dropped_;
            return true;
        }
        waitKey_ = lagging_ = false;
    }
    cloud_session::LiveFramePtr frame = shared;
    if (motion) {
        // Motion data is this viewer's own: it packs its own copy.
        auto own = std::make_shared<cloud_session::LiveFrame>();
        if (!own->packet.Create(8, shared->packet.m_dwDataLen + 64, 1) ||
            !cloud_session::PackLiveFramePacket(env_, sharedInfo_.key, flags_, true, &motionTime_, &grid_, raw,
                                                &own->packet)) {
            CS_LOG(Error) << "the live view of " << cc_stream::CameraText(sharedInfo_.key.stream)
                          << " through the cloud link ends: a frame could not be packed for it";
            ended_ = true;
            queue_.clear();
            return false;
        }
        own->video = shared->video;
        own->key = shared->key;
        own->writeTime = shared->writeTime;
        frame = std::move(own);
    }
    queue_.push_back(std::move(frame));
    if (!scheduled_ && !sending_) {
        scheduled_ = true;
        *kick = true;
    }
    return true;
}

void CamCoreLiveMediaReaderHelper::Kick() {
    if (processor_->NkQueueUp(1)) return;
    std::lock_guard<std::mutex> l(sharedLock_);
    scheduled_ = false;
}

CNetworkKernelBase* CamCoreLiveMediaReaderHelper::KickKernel() { return processor_->NkKernel(); }

bool CamCoreLiveMediaReaderHelper::ContinueAfterParamsChanged(const cc_stream::EncodedStream::Meta& m) {
    if (m.video.codec != -1) {
        if (videoCodec_ != -1 && width_ && height_) {
            if (m.video.codec != videoCodec_ || uint32_t(m.video.width) != width_ ||
                uint32_t(m.video.height) != height_) {
                CS_LOG(Info) << "the live view of " << cc_stream::CameraText(GetInfo().key.stream)
                             << " through the cloud link ends: the camera's pictures changed to codec " << m.video.codec
                             << ", " << m.video.width << " x " << m.video.height;
                return false;
            }
        } else {
            videoCodec_ = m.video.codec;
            width_ = uint32_t(std::max(m.video.width, 0));
            height_ = uint32_t(std::max(m.video.height, 0));
            LR_LOG(Debug) << "Params changed, new video params, codec = " << videoCodec_ << ", size = " << width_
                          << " x " << height_;
        }
    }
    if (m.audio.codec != -1) {
        const int32_t rate = int32_t(m.audio.sampleRate), ch = int32_t(m.audio.channels),
                      fmt = int32_t(m.audio.sampleFormat);
        if (audioCodec_ != -1) {
            if (m.audio.codec != audioCodec_ || rate != audioRate_ || ch != audioChannels_ || fmt != audioFormat_) {
                CS_LOG(Info) << "the live view of " << cc_stream::CameraText(GetInfo().key.stream)
                             << " through the cloud link ends: the camera's sound changed to codec " << m.audio.codec
                             << ", " << ch << " channels at " << rate << " Hz";
                return false;
            }
        } else {
            audioCodec_ = m.audio.codec;
            audioRate_ = rate;
            audioChannels_ = ch;
            audioFormat_ = fmt;
            LR_LOG(Debug) << "Params changed, new audio params, codec = " << audioCodec_ << ", channels = " << ch
                          << ", rate = " << rate << ", format = " << fmt;
        }
    }
    return true;
}

int64_t PackLiveMotion(const cloud_session::SessionEnv& env, const utils::StreamId& stream, int quality,
                       bool motionOn, bool swDetector, bool recentMotion, int64_t videoTime, int64_t shift,
                       LiveMotionState* state, CProxyDataPacket* packet) {
    if (motionOn && swDetector) {
        // The detector's grid when it has a newer one; the viewer keeps the
        // last grid until then, stamped with its time.
        uint32_t columns = 0, rows = 0;
        if (env.motionGrid && env.motionGrid(stream, quality, &state->lastGridTime, &columns, &rows, &state->grid) &&
            state->grid.size() == (size_t(columns) * rows + 7) / 8) {
            PutU32(*packet, columns);
            PutU32(*packet, rows);
            packet->Append(state->grid.data(), uint32_t(state->grid.size()));
        } else {
            PutU32(*packet, 0);
            PutU32(*packet, 0);
        }
        return state->lastGridTime + shift;
    }
    if (motionOn && recentMotion) {
        PutU32(*packet, 1);
        PutU32(*packet, 1);
        const uint8_t all = 0xFF;
        packet->Append(&all, 1);
        return videoTime;
    }
    PutU32(*packet, 0);
    PutU32(*packet, 0);
    return 0;
}

bool CamCoreLiveMediaReaderHelper::PackFrame(const cc_stream::EncodedStream::Packet& p) {
    return cloud_session::PackLiveFramePacket(env_, GetInfo().key, flags_, motion_.load(), &motionTime_, &grid_, p,
                                              &packet_);
}

bool CamCoreLiveMediaReaderHelper::SendFrame() {
    processor_->NkQueueUp(1);
    return WaitSend();
}

bool CamCoreLiveMediaReaderHelper::SendPacket() {
    {
        std::unique_lock<std::mutex> l(sharedLock_);
        if (shared_) {
            scheduled_ = false;
            // Another operation 1 already sent what waited.
            if (sending_ || queue_.empty()) return true;
            sending_ = std::move(queue_.front());
            queue_.pop_front();
            sendStart_ = int64_t(utils::GetMonotonicTimeInMs());
            const cloud_session::LiveFramePtr frame = sending_;
            l.unlock();
            if (processor_->SendPacked(frame->packet)) return true;
            l.lock();
            sending_.reset();
            return false;
        }
    }
    inFlight_ = true;
    if (!processor_->SendRequest(&packet_)) {
        inFlight_ = false;
        return false;
    }
    return true;
}

void CamCoreLiveMediaReaderHelper::SendFinished() {
    {
        std::unique_lock<std::mutex> l(sharedLock_);
        if (sending_) {
            // The shared reader's frame is out: the next one waiting goes.
            sending_.reset();
            if (queue_.empty() || scheduled_) return;
            scheduled_ = true;
            l.unlock();
            Kick();
            return;
        }
    }
    // Other sends (replies, queued packets) complete too: only the frame's
    // own completion releases the reader, so it never refills a packet that
    // is still waiting to go out.
    if (IsRunning() && inFlight_.exchange(false)) WakeUpSend();
}

// ---------------------------------------------------------------- processor

CCamCoreProcessor::CCamCoreProcessor(const cloud_session::SessionEnv& env) : env_(env) {
    if (env_.readers) live_.reset(new CamCoreLiveMediaReaderHelper(this, *env_.readers, env_));
}

CCamCoreProcessor::~CCamCoreProcessor() {
    worker_.Stop();
    CloseGate();
    DestroyAsyncTasks();
    if (player_) player_->Stop();
    live_.reset();
    StopSending();
}

int CCamCoreProcessor::OnCreate(CProxyClientProcessor* owner) {
    if (!CCamCoreProcessorBase::OnCreate(owner)) {
        CS_LOG(Debug) << "CCamCoreProcessor::OnCreate: failed";
        return 0;
    }
    return 1;
}

int CCamCoreProcessor::OnConnected(CConnectionData* conn, unsigned int* startReceive) {
    {
        std::lock_guard<std::mutex> l(queueLock_);
        userEventId_ = kNkEventNone;
        queueConn_ = conn;
    }
    if (live_) {
        live_->SetProcessMotionDetectorInfo(false);
        live_->ConnectionChanged();
    }
    worker_.Stop();
    StopSending();
    CloseGate();
    DestroyAsyncTasks();
    gate_ = std::make_shared<Gate>();
    gate_->processor = this;
    if (!CCamCoreProcessorBase::OnConnected(conn, startReceive)) return 0;
    worker_.Start(this);
    source_ = cc_nk_utils::ConnDataSource::Create("data_conn", 1);
    source_->Bind(this);
    sender_ = source_->AttachSender(256, 0, cc_nk_utils::kPriorityNormal);
    if (env_.bus) {
        utils::PropertyMap map;
        map.SetValue("connDataSrc", boost::shared_ptr<cc_nk_utils::NkConnDataSource>(source_));
        env_.bus->Post("orv.conn.data.on", std::move(map), utils::mbus::MsgParams());
    }
    return 1;
}

void CCamCoreProcessor::OnClosed() {
    CS_LOG(Trace) << "CCamCoreProcessor::OnClosed: begin";
    {
        std::lock_guard<std::mutex> l(queueLock_);
        queueConn_ = nullptr;
    }
    StopSending();
    if (!worker_.RequestProcessorClose()) OnProcessorThreadCloseProcessor();
    CS_LOG(Trace) << "CCamCoreProcessor::OnClosed: end";
}

void CCamCoreProcessor::OnProcessorThreadCloseProcessor() {
    CS_LOG(Trace) << "OnProcessorThreadCloseProcessor: wait stop player";
    if (live_) live_->StopAndWait();
    CS_LOG(Trace) << "OnProcessorThreadCloseProcessor: processsor stop";
    if (player_) player_->Stop();
    CS_LOG(Trace) << "OnProcessorThreadCloseProcessor: notify";
    if (env_.bus) env_.bus->Post("orv.conn.data.off", utils::mbus::MsgParams());
    CS_LOG(Trace) << "OnProcessorThreadCloseProcessor: on closed";
    CCamCoreProcessorBase::OnClosed();
}

void CCamCoreProcessor::OnDestroy() {
    worker_.Stop();
    CloseGate();
    DestroyAsyncTasks();
    if (live_) live_->StopAndWait();
    if (player_) player_->Stop();
    StopSending();
}

void CCamCoreProcessor::StopSending() {
    if (source_) {
        source_->Disable();
        source_.reset();
    }
    sender_.reset();
    subscriptions_.clear();
}

int CCamCoreProcessor::OnAllSendComplete() {
    if (live_) live_->SendFinished();
    return 1;
}

CNetworkKernelBase* CCamCoreProcessor::NkKernel() {
    std::lock_guard<std::mutex> l(queueLock_);
    return queueConn_ ? queueConn_->m_lpNetworkKernel : nullptr;
}

bool CCamCoreProcessor::NkQueueUp(unsigned op) {
    std::lock_guard<std::mutex> l(queueLock_);
    if (!queueConn_ || !queueConn_->m_lpNetworkKernel) return false;
    userEventId_ = queueConn_->m_lpNetworkKernel->SetUserCompleteEvent(queueConn_, op, nullptr, userEventId_);
    return userEventId_ != kNkEventNone;
}

int CCamCoreProcessor::OnProcessUserOperation(unsigned int id, void* data) {
    switch (id) {
        case 1: return live_ && live_->SendPacket() ? 1 : 0;
        case 2: return SendArchiveFrame();
        case 6: {
            ReadyReply* reply = dynamic_cast<ReadyReply*>(static_cast<CallbackUserData*>(data));
            if (!reply || !reply->packet) {
                CS_LOG(Debug) << "CCamCoreProcessor::OnProcessUserOperation: process archive request failed";
                return 0;
            }
            if (!reply->packet->m_dwDataLen) {
                CS_LOG(Debug) << "CCamCoreProcessor::OnProcessUserOperation: empty packet";
                return 1;
            }
            BeginReply(reply->packet->Command());
            if (!m_sendPacket.Append(reply->packet->Data(), reply->packet->m_dwDataLen) || !SendRequest()) {
                CS_LOG(Debug) << "CCamCoreProcessor::OnProcessUserOperation: request ready send failed!";
                return 0;
            }
            return 1;
        }
        case 9: return SendResolutionChanged() ? 1 : 0;
        default:
            CS_LOG(Debug) << "CCamCoreProcessor::OnProcessUserOperation: Unexpected state!";
            return 0;
    }
}

namespace {

bool AcceptedAudioCodec(int32_t id) {
    static const int32_t ok[] = {-1, 0, 1, 3, 4, 5, 6, 7, 8, 20, 100, 101, 102, 103, 104, 500, 501, 32000};
    return std::find(std::begin(ok), std::end(ok), id) != std::end(ok);
}

bool ZoomValid(unsigned x, unsigned y, unsigned size) { return x <= 100 && y <= 100 && x + size <= 100; }

}  // namespace

cc_stream::ConverterInfo CCamCoreProcessor::MakeConverterInfo(const REQUEST_VIDEO_EX& r) const {
    if (!ZoomValid(r.zoomX, r.zoomY, r.zoomSize)) {
        const std::string camera = cc_stream::CameraText(utils::StreamId(r.stream));
        CS_LOG(Warning) << "a viewer through the cloud link asked for " << camera << " zoomed to "
                        << unsigned(r.zoomSize) << " % at " << unsigned(r.zoomX) << "," << unsigned(r.zoomY)
                        << ", which is off the picture; not shown";
        cc_stream::ConverterInfo info;
        info.key = cc_stream::StreamKey(utils::StreamId(), STREAM_QUALITY_HIGH, false);
        return info;
    }
    const bool zoomed = r.zoomX != 0 || r.zoomY != 0 || r.zoomX + r.zoomSize != 100;
    const bool video = zoomed || r.transcodeMode == 1;
    const bool audio = r.transcodeMode == 1 || r.transcodeMode == 3;
    cc_stream::ConverterInfo info = cc_http_backend::MakeConverterInfo(r, video, audio);
    if (!video) info.zoom = cc_stream::ZoomControl();
    return info;
}

int CCamCoreProcessor::OnProcessRequestVideoEx(REQUEST_VIDEO_EX* request) {
    REQUEST_VIDEO_EX r = *request;
    if (!AcceptedAudioCodec(r.audioCodec)) {
        const std::string camera = cc_stream::CameraText(utils::StreamId(r.stream));
        CS_LOG(Warning) << "a viewer through the cloud link asked for " << camera << " with sound codec "
                        << r.audioCodec << ", which this server does not know; it gets no sound";
        r.audioCodec = -1;
    }
    cc_stream::MediaStreamManager* streams = env_.streams.get();
    if (r.videoCodec == 6 && streams) {
        if (streams->GetPreviewVideoStream(utils::StreamId(r.stream), STREAM_QUALITY_HIGH)) {
            CS_LOG(Debug) << "CCamCoreProcessor::ProcessRequestVideoEx: use preview stream";
            r.transcodeMode = 2;
        } else {
            CS_LOG(Debug)
                << "CCamCoreProcessor::ProcessRequestVideoEx: preview stream not exists, use transcode from high stream";
        }
    }
    if (r.stream == -1) {
        CS_LOG(Debug) << "CCamCoreProcessor::OnProcessRequestVideoEx: run live, invalid stream index!";
        if (live_) live_->StopAndWait();
        return 1;
    }
    cc_stream::MediaStream* stream = streams ? streams->GetVideoStream(utils::StreamId(r.stream), STREAM_QUALITY_HIGH)
                                             : nullptr;
    if (!stream || stream->IsStreamTurnedOff() || !live_) {
        CS_LOG(Debug) << "CCamCoreProcessor::ProcessRequestVideoEx: " << r.stream << " is turned off!";
        return 0;
    }
    live_->StopAndWait();
    const cc_stream::ConverterInfo info = MakeConverterInfo(r);
    {
        std::lock_guard<std::mutex> l(queueLock_);
        userEventId_ = kNkEventNone;
    }
    CS_LOG(Info) << "a viewer through the cloud link watches " << cc_stream::CameraText(utils::StreamId(r.stream))
                 << " live";
    return live_->Run(r.frameTime, info, m_liveFrameFlags, r.videoCodec == 6) ? 1 : 0;
}

int CCamCoreProcessor::OnProcessResolutionChange(unsigned width, unsigned height) {
    if (!live_ || !live_->IsActive()) {
        CS_LOG(Warning) << "a viewer through the cloud link changed the size of a live view it does not watch; "
                           "its connection is closed";
        return 0;
    }
    cc_stream::ConverterInfo info = live_->GetInfo();
    if (info.video) {
        info.video->width = int32_t(width);
        info.video->height = int32_t(height);
    }
    CS_LOG(Debug) << "CCamCoreProcessor: resolution changed!";
    live_->StopAndWait();
    return live_->Run(0, info, m_liveFrameFlags, false) ? 1 : 0;
}

int CCamCoreProcessor::OnProcessViewportChange(unsigned char x, unsigned char y, unsigned char size) {
    if (!live_ || !live_->IsActive()) {
        CS_LOG(Warning)
            << "a viewer through the cloud link zoomed a live view it does not watch; its connection is closed";
        return 0;
    }
    cc_stream::ConverterInfo info = live_->GetInfo();
    if (!ZoomValid(x, y, size)) {
        CS_LOG(Warning) << "a viewer through the cloud link zoomed its live view to " << unsigned(size) << " % at "
                        << unsigned(x) << "," << unsigned(y) << ", which is off the picture; its connection is closed";
        return 0;
    }
    if (info.zoom.left != x || info.zoom.top != y || info.zoom.right != x + size) {
        info.zoom.left = x;
        info.zoom.top = y;
        info.zoom.right = x + size;
        info.zoom.bottom = 100;
    }
    CS_LOG(Debug) << "CCamCoreProcessor: viewport change!";
    live_->StopAndWait();
    return live_->Run(0, info, m_liveFrameFlags, false) ? 1 : 0;
}

int CCamCoreProcessor::OnProcessMotionDetectInfo(unsigned on) {
    if (live_) live_->SetProcessMotionDetectorInfo(on != 0);
    return 1;
}

bool CCamCoreProcessor::SendResolutionChanged() {
    BeginReply(kResolution);
    const cc_stream::ConverterInfo info = live_ ? live_->GetInfo() : cc_stream::ConverterInfo();
    PutU32(m_sendPacket, info.video ? uint32_t(info.video->width) : 0);
    PutU32(m_sendPacket, info.video ? uint32_t(info.video->height) : 0);
    if (!SendRequest()) {
        CS_LOG(Debug) << "CCamCoreProcessor::SendResolutionChanged: Send error!";
        return false;
    }
    return true;
}

int CCamCoreProcessor::OnProcessCommandNotImplemented(unsigned command) {
    uint64_t held = 0;
    if (m_unservedCommands.Allow(&held))
        CS_LOG(Info) << "a viewer through the cloud link asked for command " << command
                     << ", which this server does not serve; it is answered so" << utils::LogRepeats(held);
    if (!CCamCoreErrorPack::PackErrorValue(command, CCamCoreErrorPack::kNotImplemented, &m_sendPacket)) {
        CS_LOG(Debug) << "CCamCoreProcessor::OnProcessCommandNotImplemented: Pack error!";
        return 0;
    }
    if (!SendRequest()) {
        CS_LOG(Debug) << "CCamCoreProcessor::OnProcessCommandNotImplemented: Send error!";
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- information

int CCamCoreProcessor::OnProcessStatus() {
    BeginReply(kStatus);
    cc_stream::MediaStreamManager* streams = env_.streams.get();
    const int n = streams ? std::max(streams->GetStreamCount(), 0) : 0;
    PutU32(m_sendPacket, uint32_t(n));
    for (int i = 0; i < n; ++i) {
        const utils::StreamId id = streams->GetStreamIndex(i);
        cc_stream::MediaStream* s = streams->GetVideoStream(id, STREAM_QUALITY_HIGH);
        // A camera without a high stream is reported inactive.
        uint32_t status = 0;
        if (s && s->IsStreamActive()) {
            status = 1;
            const int state = env_.recordState ? env_.recordState(id) : -1;
            if (state == 1) status = 0x141;
            else if (state == 2) status = 0xC1;
        }
        uint8_t b[4];
        proxy_client::WriteU32(b, uint32_t(id.AsInt()));
        m_sendPacket.Append(b, 4);
        PutU32(m_sendPacket, status);
    }
    if (!SendRequest()) {
        CS_LOG(Debug) << "CCamCoreProcessor::ProcessStatus: Send error!";
        return 0;
    }
    return 1;
}

int CCamCoreProcessor::OnProcessCameraNames() {
    BeginReply(kCameraNames);
    cc_stream::MediaStreamManager* streams = env_.streams.get();
    const int n = streams ? std::max(streams->GetStreamCount(), 0) : 0;
    PutU32(m_sendPacket, uint32_t(n));
    std::vector<utils::StreamId> ids;
    for (int i = 0; i < n; ++i) {
        ids.push_back(streams->GetStreamIndex(i));
        // The name the user gave the camera (the stream's own name is the
        // server's label of it for the log).
        const cc_stream::MediaStream* stream = streams->GetVideoStream(ids.back(), STREAM_QUALITY_HIGH);
        std::string name = stream ? stream->GetStreamHumanName() : std::string();
        // Longer names are cut to 63 bytes, on a character boundary.
        if (name.size() > 63) {
            size_t cut = 63;
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
            name.resize(cut);
        }
        if (!m_sendPacket.Append(name.c_str(), uint32_t(name.size() + 1))) {
            CS_LOG(Warning) << "a viewer through the cloud link asked for the cameras' names: " << n
                            << " names do not fit in one answer; its connection is closed";
            return 0;
        }
    }
    for (const utils::StreamId& id : ids) {
        uint8_t b[4];
        proxy_client::WriteU32(b, uint32_t(id.AsInt()));
        m_sendPacket.Append(b, 4);
    }
    return SendRequest() ? 1 : 0;
}

int CCamCoreProcessor::OnProcessKoravelConnectStatus() {
    BeginReply(kConnectStatus);
    PutU32(m_sendPacket, env_.isConnected && env_.isConnected() ? 1 : 0);
    if (!SendRequest()) {
        CS_LOG(Debug) << "CCamCoreProcessor::ProcessKoravelConnectStatus: Send error!";
        return 0;
    }
    return 1;
}

int CCamCoreProcessor::OnProcessStreamsInfo() {
    CS_LOG(Info) << "a viewer through the cloud link asked for the streams' information, which this server no longer "
                    "gives";
    return 1;
}

int CCamCoreProcessor::OnProcessGetServerInfo() {
    // The current server information, through the connection's sender.
    if (!sender_ || !env_.serverInfo) return 1;
    Json::Value reply(Json::objectValue);
    reply["cmd"] = "cc_info";
    reply["type"] = "reply";
    reply["args"] = env_.serverInfo();
    if (!sender_->Post(CreateJsonCmdReplyPack(reply), 200))
        CS_LOG(Warning) << "a viewer through the cloud link asked for the server's information: the answer could not "
                           "be queued on its connection";
    return 1;
}

int CCamCoreProcessor::OnSubscribeRequest(unsigned on, const std::function<utils::mbus::SbsId()>& subscribe) {
    if (!on) {
        subscriptions_.erase(kStreamEvents);
        return 1;
    }
    utils::mbus::SbsId& slot = subscriptions_[kStreamEvents];
    if (slot.IsValid()) return 1;
    if (env_.bus && sender_) slot = subscribe();
    if (!slot.IsValid()) subscriptions_.erase(kStreamEvents);
    return 1;
}

int CCamCoreProcessor::OnProcessSubscribeStreamInfo(unsigned on) {
    return OnSubscribeRequest(on, [this] { return cc_msg::CloudSubscribeStreamInfo(env_.bus, kSenderCtx, sender_); });
}

int CCamCoreProcessor::OnProcessSubscribeStreamConnect(unsigned on) {
    return OnSubscribeRequest(on,
                              [this] { return cc_msg::CloudSubscribeStreamConnState(env_.bus, kSenderCtx, sender_); });
}

int CCamCoreProcessor::OnProcessSubscribeDetect(unsigned on) {
    CS_LOG(Debug) << "CCamCoreProcessor::OnProcessSubscribeDetect";
    return OnSubscribeRequest(on, [this] {
        return cc_msg::CloudSubscribeStreamDetector(env_.bus, kSenderCtx, sender_, utils::StreamId());
    });
}

// ---------------------------------------------------------------- archive

void CCamCoreProcessor::CloseGate() {
    if (!gate_) return;
    std::lock_guard<std::mutex> l(gate_->m);
    gate_->processor = nullptr;
}

cc_utils::CloudTimeConv CCamCoreProcessor::GetTimeConv() const {
    cc_utils::CloudTimeConv conv;
    conv.diff = env_.archiveTimeDifference ? env_.archiveTimeDifference() : env_.ClockDifference();
    return conv;
}

void CCamCoreProcessor::DestroyAsyncTasks() {
    std::lock_guard<std::recursive_mutex> l(taskLock_);
    for (auto& t : tasks_) {
        if (t) t->Stop();
        t.reset();
    }
}

void CCamCoreProcessor::OnProcessorThreadReady(std::unique_ptr<CProxyDataPacket> packet) {
    ReadyReply* data = nullptr;
    if (packet) {
        data = new ReadyReply();
        data->packet = std::move(packet);
    }
    std::lock_guard<std::mutex> l(queueLock_);
    NkEventId id = kNkEventNone;
    if (queueConn_ && queueConn_->m_lpNetworkKernel)
        id = queueConn_->m_lpNetworkKernel->SetUserCompleteEvent(queueConn_, 6, data, kNkEventNone);
    else if (data)
        data->Delete();
    if (id == kNkEventNone) CS_LOG(Debug) << "CCamCoreProcessor::OnProcessorThreadReady failed to post user operation";
}

template <class Start>
int CCamCoreProcessor::StartSearch(TaskSlot slot, Start start) {
    std::lock_guard<std::recursive_mutex> l(taskLock_);
    if (tasks_[slot]) tasks_[slot]->Stop();
    std::shared_ptr<Gate> gate = gate_;
    auto onError = [gate](const video_arch2::Error& e) {
        std::lock_guard<std::mutex> g(gate->m);
        if (!gate->processor) return;
        CS_LOG(Error) << "a viewer's search of the archive through the cloud link failed: " << e.Text() << " (code "
                      << e.Code() << ")";
        gate->processor->OnProcessorThreadReady(nullptr);
    };
    tasks_[slot] = start(gate, onError, GetTimeConv());
    return tasks_[slot] ? 1 : 0;
}

namespace {

// Runs fn with the processor while the gate is open.
template <class Fn>
void Through(const std::shared_ptr<CCamCoreProcessor::Gate>& gate, Fn fn) {
    std::lock_guard<std::mutex> g(gate->m);
    if (gate->processor) fn(gate->processor);
}

std::function<void(const std::vector<SERVER_RECSTORE_RECORD>&)> RecordsReply(
    const std::shared_ptr<CCamCoreProcessor::Gate>& gate, uint32_t command) {
    return [gate, command](const std::vector<SERVER_RECSTORE_RECORD>& records) {
        Through(gate, [&](CCamCoreProcessor* p) {
            std::unique_ptr<CProxyDataPacket> reply = NewReply(command);
            if (!reply) {
                CS_LOG(Error)
                    << "a viewer's list of records through the cloud link cannot be answered: no memory for it";
            } else {
                PackRecords(records, reply.get());
                CS_LOG(Trace) << (command == 45 ? "CCamCoreProcessor::OnArchiveBrowseWithZones finished"
                                                : "CCamCoreProcessor::OnArchiveBrowse finished");
            }
            p->OnProcessorThreadReady(std::move(reply));
        });
    };
}

}  // namespace

int CCamCoreProcessor::OnProcessArchiveBrowse(REQUEST_ARCHIVE_BROWSE* r) {
    const REQUEST_ARCHIVE_BROWSE req = *r;
    return StartSearch(kRecordsTask, [&](const std::shared_ptr<Gate>& gate, cc_archive::SearchErrorFn onError,
                                         const cc_utils::CloudTimeConv& conv) {
        return cc_archive::FindRecordByTime(utils::StreamId(req.stream), int32_t(req.qualityPresent ? req.quality : 0),
                                            req.begin, req.end, RecordsReply(gate, kArchiveBrowse), onError, conv);
    });
}

int CCamCoreProcessor::OnProcessArchiveSearchZone(REQUEST_ARCHIVE_SEARCH_ZONE* r) {
    const REQUEST_ARCHIVE_SEARCH_ZONE req = *r;
    return StartSearch(kZoneTask, [&](const std::shared_ptr<Gate>& gate, cc_archive::SearchErrorFn onError,
                                      const cc_utils::CloudTimeConv& conv) {
        return cc_archive::FindRecordByTimeWithZones(
            utils::StreamId(req.stream), int32_t(req.qualityPresent ? req.quality : 0), req.begin, req.end, req.zone[0],
            req.zone[1], req.zone[2], req.zone[3], RecordsReply(gate, kArchiveSearchZone), onError, conv);
    });
}

int CCamCoreProcessor::OnProcessArchiveBrowseDays(REQUEST_ARCHIVE_BROWSE* r) {
    const REQUEST_ARCHIVE_BROWSE req = *r;
    return StartSearch(kDaysTask, [&](const std::shared_ptr<Gate>& gate, cc_archive::SearchErrorFn onError,
                                      const cc_utils::CloudTimeConv& conv) {
        auto onDays = [gate](const std::vector<SERVER_RECSTORE_DAY>& days) {
            Through(gate, [&](CCamCoreProcessor* p) {
                std::unique_ptr<CProxyDataPacket> reply = NewReply(kArchiveDays);
                if (!reply) {
                    CS_LOG(Error) << "a viewer's list of recorded days through the cloud link cannot be answered: "
                                     "no memory for it";
                } else {
                    cloud_session::PackDays(days, reply.get());
                    CS_LOG(Trace) << "CCamCoreProcessor::PackBrowseDays: finished";
                    CS_LOG(Trace) << "CCamCoreProcessor::OnArchiveBrowseDays finished";
                }
                p->OnProcessorThreadReady(std::move(reply));
            });
        };
        return cc_archive::FindRecordDays(utils::StreamId(req.stream), int32_t(req.qualityPresent ? req.quality : 0),
                                          req.begin, req.end, onDays, onError, conv);
    });
}

int CCamCoreProcessor::OnProcessArchiveQueryRecordInfo(ARCHIVE_RECORD_ID* r) {
    const ARCHIVE_RECORD_ID req = *r;
    return StartSearch(kRecordInfoTask, [&](const std::shared_ptr<Gate>& gate, cc_archive::SearchErrorFn onError,
                                            const cc_utils::CloudTimeConv& conv) {
        auto onRecord = [gate](const SERVER_RECSTORE_RECORD& rec) {
            Through(gate, [&](CCamCoreProcessor* p) {
                if (rec.videoCodec == -1 && rec.audioCodec == -1) {
                    CS_LOG(Info) << "a viewer through the cloud link asked for a record that the archive does not hold";
                    p->OnProcessorThreadReady(nullptr);
                    return;
                }
                std::unique_ptr<CProxyDataPacket> reply = NewReply(kArchiveRecordInfo);
                if (!reply) {
                    CS_LOG(Error) << "a viewer's record information through the cloud link cannot be answered: "
                                     "no memory for it";
                } else {
                    cloud_session::PackRecordInfo(rec, reply.get());
                    CS_LOG(Trace) << "CCamCoreProcessor::OnArchiveQueryRecordInfo finished";
                }
                p->OnProcessorThreadReady(std::move(reply));
            });
        };
        return cc_archive::QueryRecordInfo(utils::StreamId(req.stream), int32_t(req.qualityPresent ? req.quality : 0),
                                           req.time, onRecord, onError, conv);
    });
}

int CCamCoreProcessor::OnProcessArchivePlayRecord2(REQUEST_ARCHIVE_PLAY* request) {
    REQUEST_ARCHIVE_PLAY r = *request;
    if (!archives_) archives_ = cc_archive::GetMainArchiveManager();
    if (!archives_) {
        CS_LOG(Error) << "a viewer's playback through the cloud link cannot start: the archives are not open";
        return 0;
    }
    if (!player_) player_.reset(new cc_archive::ArchivePlayer(archives_.get()));
    player_->Cancel();
    if (!AcceptedAudioCodec(r.audioCodec)) {
        CS_LOG(Warning) << "a viewer through the cloud link asked for a playback of "
                        << cc_stream::CameraText(r.stream) << " with sound codec " << r.audioCodec
                        << ", which this server does not know; it gets no sound";
        r.audioCodec = -1;
    }
    cc_archive::ArchivePlayParams params;
    const uint32_t q = r.requestQuality ? *r.requestQuality : 0;
    params.streamKey = cc_stream::StreamKey(
        r.stream, q == 1 ? STREAM_QUALITY_MEDIUM : q == 2 ? STREAM_QUALITY_LOW : STREAM_QUALITY_HIGH, false);
    if (r.X1 <= 100 && r.Y1 <= 100 && r.X1 + r.X2 <= 100) {
        params.zoom.left = r.X1;
        params.zoom.top = r.Y1;
        params.zoom.right = r.X1 + r.X2;
        params.zoom.bottom = 100;
    } else {
        CS_LOG(Warning) << "a viewer through the cloud link asked for a playback of "
                        << cc_stream::CameraText(r.stream) << " zoomed off the picture; it is shown whole";
    }
    CS_LOG(Debug) << "CCamCoreProcessor::ProcessArchivePlayRecord2: Requested size = " << r.requestWidth << "x"
                  << r.requestHeight;
    cc_stream::VideoOutputConvertedParams v;
    v.codec = r.videoCodec;
    v.width = r.requestWidth;
    v.height = r.requestHeight;
    v.fps = r.fps;
    v.bitrate = int32_t(r.videoBitrate);
    v.gop = 20;
    v.csp = 0;
    params.videoOutputs.push_back(v);
    if (r.Transcode != 2) {
        cc_stream::AudioOutputEncodedParams a;
        a.codec = r.audioCodec;
        a.format.sampleRate = r.audioSampleRate;
        a.format.channels = 1;
        a.format.sampleFormat = 2;
        a.bitRate = r.audioBitrate;
        params.audioOutputs.push_back(a);
    }
    params.qualitySelected = bool(r.requestQuality);
    const int64_t diff = GetTimeConv().diff;
    params.control.cloudTime = r.startTime;
    params.control.startTime = r.startTime - diff;
    params.control.speedType = int32_t(r.speedCode);
    params.control.uploadFps = int32_t(r.uploadFps);
    params.cloudTimeDiffMs = diff;
    std::shared_ptr<Gate> gate = gate_;
    const bool ok = player_->Play(params, [gate] {
        bool queued = false;
        Through(gate, [&](CCamCoreProcessor* p) { queued = p->OnArchivePlayerSendNextFrame(); });
        return queued;
    });
    if (!ok) {
        CS_LOG(Error) << "a viewer's playback of " << cc_stream::CameraText(r.stream)
                      << " through the cloud link cannot start (see the archive's line before)";
        return 0;
    }
    return 1;
}

bool CCamCoreProcessor::OnArchivePlayerSendNextFrame() {
    std::lock_guard<std::mutex> l(queueLock_);
    if (!queueConn_ || !queueConn_->m_lpNetworkKernel) return false;
    return queueConn_->m_lpNetworkKernel->SetUserCompleteEvent(queueConn_, 2, nullptr, kNkEventNone) != kNkEventNone;
}

int CCamCoreProcessor::SendArchiveFrame() {
    cc_archive::ArchivePacket packet;
    bool endOfStream = false;
    if (!player_ || !player_->PackNextFrame(&packet, &endOfStream)) {
        CS_LOG(Debug) << "CCamCoreProcessor::OnProcessUserOperation: PackNextArchiveFrame failed!";
        return 0;
    }
    uint32_t command = 0;
    std::vector<uint8_t> payload;
    if (!cc_archive::EncodeArchiveReply(packet, endOfStream, &command, &payload)) {
        CS_LOG(Debug) << "CCamCoreProcessor::OnProcessUserOperation: empty packet";
        return 1;
    }
    BeginReply(command);
    if (!m_sendPacket.Append(payload.data(), uint32_t(payload.size())) || !SendRequest()) {
        CS_LOG(Debug) << "CCamCoreProcessor::OnProcessUserOperation: Send request failed!";
        return 0;
    }
    // The playback has ended: its task is handed off to be stopped (the
    // player never waits here); the connection stays for the next request.
    if (endOfStream) player_->Stop();
    return 1;
}

int CCamCoreProcessor::OnProcessArchiveStopRecord() {
    if (player_) player_->Cancel();
    return 1;
}

int CCamCoreProcessor::OnProcessArchiveQueryStat(REQUEST_VIDEO_ARCHIVE_STAT* request) {
    return worker_.RequestArchiveStat(*request) ? 1 : 0;
}

void CCamCoreProcessor::ProcessArchiveStat(const REQUEST_VIDEO_ARCHIVE_STAT& request) {
    CS_LOG(Trace) << "CProcessorThread::ProcessArchiveStat: begin";
    std::shared_ptr<cc_archive::ArchiveManager> archives = cc_archive::GetMainArchiveManager();
    if (!archives || !archives->GetRecStore(utils::StreamId(request.stream))) {
        CS_LOG(Info) << "a viewer through the cloud link asked for the archive statistics of "
                     << cc_stream::CameraText(utils::StreamId(request.stream)) << ", which no archive records";
        OnProcessorThreadReady(nullptr);
        return;
    }
    std::unique_ptr<CProxyDataPacket> reply = NewReply(kArchiveStat);
    if (!reply) {
        CS_LOG(Error) << "a viewer's archive statistics through the cloud link cannot be answered: no memory for them";
    } else {
        // The server keeps no statistics: the reply is the empty result.
        PutU32(*reply, 0);
        CS_LOG(Debug) << "CProcessorThread::ProcessArchiveStat: stat error";
        CS_LOG(Trace) << "CProcessorThread::ProcessArchiveStat finished";
    }
    OnProcessorThreadReady(std::move(reply));
}

bool CProcessorThread::RequestArchiveStat(const REQUEST_VIDEO_ARCHIVE_STAT& request) {
    CS_LOG(Trace) << "CProcessorThread::RequestArchiveBrowse begin";
    CCamCoreProcessor* p = processor_;
    return Post([p, request] { p->ProcessArchiveStat(request); });
}

// ---------------------------------------------------------------- PTZ, events, push-to-talk

int CCamCoreProcessor::OnProcessPtzControl(REQUEST_PTZ_CONTROL* request, unsigned int*) {
    if (!request) return 0;
    const REQUEST_PTZ_CONTROL& r = *request;
    CS_LOG(Debug) << "Processing PTZ request for " << r.stream.AsInt() << "; move = " << r.move
                  << ", zoom = " << r.zoom;
    if (!env_.ptzInfo || !env_.ptzInfo(r.stream)) {
        CS_LOG(Warning) << "a viewer through the cloud link asked to turn " << cc_stream::CameraText(r.stream)
                        << ", which has no PTZ";
        return 0;
    }
    if (!env_.addPtzCommand || !env_.addPtzCommand(r)) {
        CS_LOG(Error) << "a viewer through the cloud link asked to turn " << cc_stream::CameraText(r.stream)
                      << ": the command could not be queued for the camera";
        return 0;
    }
    // The reply says the command is queued; the camera moves later.
    BeginReply(kPtz);
    if (!SendRequest()) {
        CS_LOG(Debug) << "Cannot send response for PTZ request for " << r.stream.AsInt();
        return 0;
    }
    return 1;
}

int CCamCoreProcessor::OnProcessSendEvent(const std::string&, const utils::StreamId& stream, const Json::Value& event) {
    const Json::Value& command = event["command"];
    const Json::Value& duration = event["duration"];
    if (!command.isConvertibleTo(Json::uintValue) || !duration.isConvertibleTo(Json::uintValue)) return 1;
    if (command.asUInt() == 1 && duration.asUInt() != 0) {
        CS_LOG(Debug) << "Turn record on: " << stream.AsInt() << ", duration =" << duration.asUInt();
        if (!env_.eventRecord || !env_.eventRecord("CamCoreProcessor", stream, duration.asUInt()))
            CS_LOG(Warning) << "an event through the cloud link asked " << cc_stream::CameraText(stream)
                            << " to record, which it does not (no archive records the camera)";
    }
    return 1;
}

int CCamCoreProcessor::OnProcessPushToTalk(REQUEST_PUSH_TO_TALK*) {
    // The sound is not played anywhere: no camera audio output is driven.
    CS_LOG(Debug) << "Processing Push-To-Talk";
    return 1;
}

// ---------------------------------------------------------------- JSON commands

namespace {

// The answer of an invoke command, sent to the viewer as a plug-in response.
void SendPluginResult(const cc_cdi::ResultRef& result, const boost::shared_ptr<cc_nk_utils::NkSender>& sender) {
    Json::Value reply;
    if (!result.Take(&reply)) {
        CS_LOG(Error) << "a viewer's plug-in command through the cloud link has no answer to send (the plug-in's "
                         "answer is no JSON)";
        return;
    }
    reply["cmd"] = "plugin";
    reply["type"] = "response";
    Json::Value& args = reply["args"];
    if (args.isObject() && args.isMember("result")) {
        args["response"] = args["result"];
        args.removeMember("result");
    }
    std::unique_ptr<CProxyDataPacket> packet = CreateJsonCmdReplyPack(reply);
    if (!packet) {
        CS_LOG(Error) << "a viewer's plug-in command through the cloud link: its answer does not fit in one packet";
        return;
    }
    if (!sender || !sender->Post(std::move(packet), 0))
        CS_LOG(Warning) << "a viewer's plug-in command through the cloud link: its answer could not be queued on its "
                           "connection (the viewer left?)";
    CS_LOG(Debug) << "SendPluginResult(): reply: " << Json::FastWriter().write(reply);
}

}  // namespace

int CCamCoreProcessor::OnProcessJsonCommand(const char* text) {
    Json::Value cmd;
    if (!Json::Reader().parse(text, cmd, true)) return 0;
    CS_LOG(Debug) << "CCamCoreProcessor::OnProcessJsonCommand(): " << Json::FastWriter().write(cmd);
    if (!cmd.isObject() || !cmd["cmd"].isString() || !cmd["type"].isString()) return 0;
    if (cmd["cmd"].asString() != "plugin" || cmd["type"].asString() != "request") return 0;
    // "args" must be an object (or absent) to carry "need_reply".
    if (cmd.isMember("args") && !cmd["args"].isObject()) return 0;
    cc_cdi::CmdWithCb command;
    command.cmd = std::move(cmd);
    command.cmd["cmd"] = "invoke";
    command.cmd["origin"] = "cloud";  // whatever the viewer wrote there
    if (!command.cmd["args"]["method"].isString()) command.cmd["args"]["method"] = "GET";  // a viewer's plain request
    command.cmd["args"]["need_reply"] = true;
    boost::shared_ptr<cc_nk_utils::NkSender> sender = sender_;
    command.callback = [sender](const cc_cdi::ResultRef& r) { SendPluginResult(r, sender); };
    if (!env_.bus ||
        !env_.bus->Post(cc_msg::MakeRunJsonCmdMsgType("invoke"), std::move(command), utils::mbus::MsgParams()))
        CS_LOG(Error) << "a viewer's plug-in command through the cloud link could not be handed to the plug-ins (the "
                         "server stops?); it is not answered";
    return 1;
}
