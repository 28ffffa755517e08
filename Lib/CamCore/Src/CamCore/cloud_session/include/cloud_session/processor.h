// The processor of one cloud data connection once it is logged in: live
// video (command 1 frame packets, one in flight), resolution, viewport and
// motion-information changes, status, camera names, the cloud link state,
// server information and subscriptions, JSON commands, and the error reply
// 200 for everything else.
//
// Threads: the kernel thread runs the handlers, the user operations and the
// send completions; the live reader's task packs frames and queues user
// operation 1; the worker thread finishes a close (stops the reader, posts
// "orv.conn.data.off"). Other threads send only through the sender.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <NetworkKernel/NkEvents.h>
#include <cc_streams/media_reader_helper.h>
#include <utils/mbus/sbs_id.h>

#include <cc_archive/play_processor.h>
#include <cc_archive/record_search.h>

#include "cloud_session/live_fanout.h"
#include "cloud_session/processor_base.h"
#include "cloud_session/session_env.h"

class CCamCoreProcessor;

// The connection's worker thread: an event queue whose thread starts with
// the first event after an idle time and ends after 5 s without events, so
// an idle connection holds no thread. It also keeps the connection's
// asynchronous archive operations and, when the connection closes or the
// worker stops, cancels them and hands them to the task finalizer.
//
// Threads: Start and Stop on the kernel thread or the processor's
// destructor; the Request calls, Post and AddAsyncOp from any thread.
// Events run on the worker, one at a time, in order. Stop returns once the
// running event has finished and the operations were handed over.
class CProcessorThread {
public:
    // An archive operation of the connection. It reaches the processor only
    // while it is active: once Cancel (or Deactivate) returned, no later
    // result of it does.
    class AsyncOp : public CamCore::AbstractAsyncTask {
    public:
        explicit AsyncOp(CProcessorThread* owner) : owner_(owner) {}
        void Cancel() override;
        // Cancel, then waits for the operation's own task to stop.
        void Stop() override;
        void Deactivate();
        bool IsActive() const;
        // Hands the reply to the processor (user operation 6) while active;
        // drops it otherwise.
        void PostSendRequest(std::unique_ptr<CProxyDataPacket> packet);
        // Asks the processor to close the connection, while active.
        void PostCloseConnectionRequest();

    protected:
        virtual void DoStop() = 0;
        virtual void DoCancel() = 0;

    private:
        mutable std::mutex lock_;
        CProcessorThread* owner_;
    };

    ~CProcessorThread();
    void Start(CCamCoreProcessor* processor);
    void Stop();
    // Drops queued events and queues the close of the processor (the
    // operations are handed over first); false when the worker is stopped.
    bool RequestProcessorClose();
    // Queues an archive statistics request (answered with command 39).
    bool RequestArchiveStat(const REQUEST_VIDEO_ARCHIVE_STAT& request);
    bool Post(std::function<void()> event);
    void AddAsyncOp(const boost::shared_ptr<CamCore::AbstractAsyncTask>& op);
    // Cancels every operation and hands them, in the order added, to the
    // finalizer.
    void FinalizeAsyncOps();
    size_t AsyncOpCount() const;
    // Starts a record information query (command 37's reply, archive times)
    // on the stream's archive reader; false without one.
    bool AsyncProcessArchiveQueryRecordInfo(const ARCHIVE_RECORD_ID& id);
    CCamCoreProcessor* Processor() const { return processor_; }
    // The worker thread runs now (tests).
    bool Running() const;

    static const int kIdleTimeoutMs = 5000;

private:
    struct Event {
        std::function<void()> run;
        bool close = false;  // ends the worker and drops what follows
    };
    bool Queue(Event event, bool clearFirst);
    void Run();

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Event> events_;
    bool stopped_ = true;
    bool running_ = false;
    std::thread thread_;
    CCamCoreProcessor* processor_ = nullptr;
    mutable std::mutex opsLock_;
    std::vector<boost::shared_ptr<CamCore::AbstractAsyncTask>> ops_;
};

// The motion part of a live frame packet, from the software detector's grid
// (when one runs on the camera) or the cached motion state; appended to
// packet. Returns the motion time on the cloud clock (0: none).
struct LiveMotionState {
    int64_t& lastGridTime;  // local clock; advanced by a newer grid
    std::vector<uint8_t>& grid;
};
int64_t PackLiveMotion(const cloud_session::SessionEnv& env, const utils::StreamId& stream, int quality,
                       bool motionOn, bool swDetector, bool recentMotion, int64_t videoTime, int64_t shift,
                       LiveMotionState* state, CProxyDataPacket* packet);

// Streams the live frames of one camera stream to the viewer of one data
// connection as command 1 frame packets. A live start of the stream as the
// camera sends it joins the stream's shared reader (cloud_session::LiveFanout)
// and queues its frames on the connection; any other request (a start back
// in the buffer, a single preview frame, transcoding) reads on a task of its
// own and waits for each send.
class CamCoreLiveMediaReaderHelper : public cc_stream::MediaReaderHelper, public cloud_session::LiveViewer {
public:
    // Frames a viewer of the shared reader may have queued; one more drops
    // them and its frames start again at the next video key frame.
    static const size_t kMaxQueuedFrames = 50;

    CamCoreLiveMediaReaderHelper(CCamCoreProcessor* processor, cc_stream::MediaReaderManager& readers,
                                 const cloud_session::SessionEnv& env);
    ~CamCoreLiveMediaReaderHelper() override;

    bool Run(long long frameTime, const cc_stream::ConverterInfo& settings, unsigned flags, bool preview);
    void StopAndWait();
    // Frames are going out (or waiting for the next key frame).
    bool IsActive() const;
    const cc_stream::ConverterInfo& GetInfo() const;
    void SetProcessMotionDetectorInfo(bool on) { motion_.exchange(on); }
    // Kernel thread: user operation 1 sends the packed frame.
    bool SendPacket();
    // Kernel thread: a send completed; releases the reader when it was its frame.
    void SendFinished();
    // Kernel thread: a new connection; nothing of the last one is in flight.
    void ConnectionChanged();
    // Frames this viewer dropped because its connection lagged.
    uint64_t DroppedFrames() const;

    bool OnStreamParams(const cc_stream::EncodedStream::Meta& metadata) override;
    bool OnLiveFrame(const cloud_session::LiveFramePtr& shared, const cc_stream::EncodedStream::Packet& raw,
                     bool* kick) override;
    void Kick() override;
    CNetworkKernelBase* KickKernel() override;

protected:
    bool ContinueAfterParamsChanged(const cc_stream::EncodedStream::Meta& metadata) override;
    bool CheckFrame(const cc_stream::EncodedStream::Meta&) override { return true; }
    bool PackFrame(const cc_stream::EncodedStream::Packet& packet) override;
    bool SendFrame() override;

private:
    CCamCoreProcessor* processor_;
    const cloud_session::SessionEnv& env_;
    cc_stream::MediaReaderManager& readers_;
    CProxyDataPacket packet_;
    std::atomic<bool> inFlight_{false};
    int64_t motionTime_ = 0;  // the last grid's, local clock
    std::vector<uint8_t> grid_;
    unsigned flags_ = 0x11;
    std::atomic<bool> motion_{false};
    int32_t videoCodec_ = -1;
    uint32_t width_ = 0, height_ = 0;
    int32_t audioCodec_ = -1, audioRate_ = 0, audioChannels_ = 0, audioFormat_ = 0;

    // On the shared reader: its frames queue here for the connection.
    mutable std::mutex sharedLock_;
    std::shared_ptr<cloud_session::LiveFanout> fanout_;
    cc_stream::ConverterInfo sharedInfo_;
    std::deque<cloud_session::LiveFramePtr> queue_;
    cloud_session::LiveFramePtr sending_;  // in flight on the connection
    int64_t sendStart_ = 0;                // monotonic ms
    int64_t joinTime_ = 0;                 // monotonic ms
    bool shared_ = false;                  // on the shared reader
    bool scheduled_ = false;               // user operation 1 asked for
    bool waitKey_ = false;                 // no frame before a video key frame
    bool lagging_ = false;                 // dropping until that key frame
    bool ended_ = false;                   // the shared reader's frames ended for this viewer
    uint64_t dropped_ = 0;
};

class CCamCoreProcessor : public CCamCoreProcessorBase {
public:
    enum SbsTypes { kStreamEvents = 0 };

    explicit CCamCoreProcessor(const cloud_session::SessionEnv& env);
    ~CCamCoreProcessor() override;

    int OnCreate(CProxyClientProcessor* owner) override;
    void OnDestroy() override;
    int OnConnected(CConnectionData* conn, unsigned int* startReceive) override;
    void OnClosed() override;
    int OnAllSendComplete() override;
    int OnProcessUserOperation(unsigned int id, void* data) override;

    int OnProcessGetServerInfo() override;
    int OnProcessStreamsInfo() override;
    int OnProcessStatus() override;
    int OnProcessCameraNames() override;
    int OnProcessResolutionChange(unsigned width, unsigned height) override;
    int OnProcessRequestVideoEx(REQUEST_VIDEO_EX* request) override;
    int OnProcessViewportChange(unsigned char x, unsigned char y, unsigned char size) override;
    int OnProcessMotionDetectInfo(unsigned on) override;
    int OnProcessCommandNotImplemented(unsigned command) override;
    int OnProcessKoravelConnectStatus() override;
    int OnProcessSubscribeStreamInfo(unsigned on) override;
    int OnProcessSubscribeStreamConnect(unsigned on) override;
    int OnProcessSubscribeDetect(unsigned on) override;
    int OnProcessJsonCommand(const char* text) override;
    int OnProcessPtzControl(REQUEST_PTZ_CONTROL* request, unsigned int* receiveNext) override;
    int OnProcessSendEvent(const std::string& name, const utils::StreamId& stream, const Json::Value& event) override;
    int OnProcessPushToTalk(REQUEST_PUSH_TO_TALK* request) override;
    int OnProcessArchiveBrowse(REQUEST_ARCHIVE_BROWSE* request) override;
    int OnProcessArchiveBrowseDays(REQUEST_ARCHIVE_BROWSE* request) override;
    int OnProcessArchiveQueryRecordInfo(ARCHIVE_RECORD_ID* request) override;
    int OnProcessArchiveSearchZone(REQUEST_ARCHIVE_SEARCH_ZONE* request) override;
    int OnProcessArchivePlayRecord2(REQUEST_ARCHIVE_PLAY* request) override;
    int OnProcessArchiveStopRecord() override;
    int OnProcessArchiveQueryStat(REQUEST_VIDEO_ARCHIVE_STAT* request) override;

    // Any thread: queues user operation 6 sending the reply (none: the
    // operation fails and the connection closes).
    void OnProcessorThreadReady(std::unique_ptr<CProxyDataPacket> packet);
    // Worker thread: the archive statistics reply.
    void ProcessArchiveStat(const REQUEST_VIDEO_ARCHIVE_STAT& request);

    // Worker thread: the rest of a close.
    void OnProcessorThreadCloseProcessor();
    // Any thread: queues user operation op on this connection; false when
    // there is no connection or the kernel refused.
    bool NkQueueUp(unsigned op);
    // The kernel of this connection, or none.
    CNetworkKernelBase* NkKernel();
    cc_stream::ConverterInfo MakeConverterInfo(const REQUEST_VIDEO_EX& request) const;
    bool SendResolutionChanged();

    const cloud_session::SessionEnv& Env() const { return env_; }
    boost::shared_ptr<cc_nk_utils::NkSender> Sender() const { return sender_; }

    // Lets result callbacks of searches and the player reach the processor
    // only while it serves; closing waits for a callback that runs.
    struct Gate {
        std::mutex m;
        CCamCoreProcessor* processor = nullptr;
    };

private:
    enum TaskSlot { kRecordsTask = 0, kDaysTask, kZoneTask, kRecordInfoTask, kTaskCount };
    void StopSending();
    void DestroyAsyncTasks();
    void CloseGate();
    cc_utils::CloudTimeConv GetTimeConv() const;
    template <class Start>
    int StartSearch(TaskSlot slot, Start start);
    bool OnArchivePlayerSendNextFrame();
    int SendArchiveFrame();
    int OnSubscribeRequest(unsigned on, const std::function<utils::mbus::SbsId()>& subscribe);

    const cloud_session::SessionEnv& env_;
    std::unique_ptr<CamCoreLiveMediaReaderHelper> live_;
    std::mutex queueLock_;
    NkEventId userEventId_ = kNkEventNone;
    CConnectionData* queueConn_ = nullptr;  // under queueLock_
    boost::shared_ptr<cc_nk_utils::ConnDataSource> source_;
    boost::shared_ptr<cc_nk_utils::NkSender> sender_;
    std::unordered_map<int, utils::mbus::SbsId> subscriptions_;
    CProcessorThread worker_;
    std::shared_ptr<Gate> gate_;
    std::recursive_mutex taskLock_;
    std::shared_ptr<cc_archive::AsyncRecordsFindTask> tasks_[kTaskCount];
    std::shared_ptr<cc_archive::ArchiveManager> archives_;
    std::unique_ptr<cc_archive::ArchivePlayer> player_;
};
