#include "cc_streams/media_stream.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include <boost/format.hpp>
#include <json/json.h>

#include <cc_jsoncmd/CcMessages.h>
#include <cc_jsoncmd/cc_info_service.h>
#include <utils/async_task.h>
#include <utils/json_persistent_storage.h>
#include <utils/mbus/msgbus.h>
#include <utils/time.h>
#include <utils/url.h>

#include "cc_streams/camera_names.h"
#include "cc_streams/stream_format.h"
#include "cc_streams/stream_services.h"

namespace cc_stream {

const char* const kVidCtxPrefix = "vid_ctx";
const char* const kVidDisonnectAll = "vid.disconnect";
const char* const kVidStartPrefix = "vid.start";
const char* const kVidStopPrefix = "vid.stop";
const char* const kVidRestartPrefix = "vid.restart";
const char* const kVidTurnOnPrefix = "vid.turn.on";
const char* const kVidTurnOffPrefix = "vid.turn.off";

#define MS_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<" << name_ << "> "

namespace {
const int64_t kGopLimit = 1500;
}  // namespace

// ---- motion store ----

void CMotionStore::SetMotionData(const unsigned char* grid, unsigned short w, unsigned short h, long long frameTime) {
    utils::LockGuard<utils::ThreadMutex> lock(mutex);
    if (grid) {
        if (w == 0 || h == 0) return;
        if (w != width || h != height) {
            sparsedSum.clear();
            sumMotion.clear();
            lastMotion.clear();
            width = w;
            height = h;
            sumReset = 1;
        }
    } else if (width == 0 || height == 0) {
        width = height = 1;
        sparsedSum.clear();
        sumMotion.clear();
        lastMotion.clear();
        sumReset = 1;
    }
    const long long now = utils::GetLocalTimeInMs();
    if (sumReset) {
        sumStartLocalTime = now;
        sumStartFrameTime = frameTime;
        sumReset = 0;
    }
    lastLocalTime = now;
    lastFrameTime = frameTime;
    const size_t n = size_t(width) * height;
    if (grid)
        lastMotion.assign(grid, grid + n);
    else
        lastMotion.assign(n, 1);
    if (sumMotion.empty()) sumMotion.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
        if (sumMotion[i] != 255) sumMotion[i] = (unsigned char)(sumMotion[i] + lastMotion[i]);
    if (sparsedEnabled) {
        std::vector<bool>& bits = sparsedSum[frameTime];
        bits.reserve(bits.size() + n);
        for (size_t i = 0; i < n; ++i) bits.push_back(lastMotion[i] != 0);
    }
}

void CMotionStore::ResetLastMotion() {
    utils::LockGuard<utils::ThreadMutex> lock(mutex);
    // Unsigned: a wall clock set back also ends the grid.
    if (!lastMotion.empty() && (unsigned long long)(utils::GetLocalTimeInMs() - lastLocalTime) >= 250)
        lastMotion.clear();
}

void CMotionStore::ResetSumMotion() {
    utils::LockGuard<utils::ThreadMutex> lock(mutex);
    sumReset = 1;
    sumStartLocalTime = 0;
    sumStartFrameTime = 0;
    sparsedSum.clear();
    sumMotion.clear();
}

bool CMotionStore::IsMotionSumInProgress() const {
    utils::LockGuard<utils::ThreadMutex> lock(mutex);
    return sumReset == 0;
}

void CMotionStore::EnableSumMotionStoreSparsed(bool enabled) {
    utils::LockGuard<utils::ThreadMutex> lock(mutex);
    sparsedEnabled = enabled;
}

bool CMotionStore::IsSumMotionStoreSparsedEnabled() const {
    utils::LockGuard<utils::ThreadMutex> lock(mutex);
    return sparsedEnabled;
}

long long CMotionStore::GetSumTimeLen() const {
    utils::LockGuard<utils::ThreadMutex> lock(mutex);
    return GetSumTimeLenUnsafe();
}

long long CMotionStore::GetSumTimeLenUnsafe() const { return utils::GetLocalTimeInMs() - sumStartLocalTime; }

bool CMotionStore::CheckSumTimeLen(long long length) const {
    utils::LockGuard<utils::ThreadMutex> lock(mutex);
    if (sumStartLocalTime <= 0) return false;
    return GetSumTimeLenUnsafe() > length;
}

// ---- clients ----

void MediaStreamClientControl::AddStreamClient() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    if (MediaStream* stream = stream_.load()) stream->AddClientSource();
}

void MediaStreamClientControl::RemoveStreamClient() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    if (MediaStream* stream = stream_.load()) stream->RemoveClientSource();
}

void MediaStreamClientControl::EraseStream() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    stream_ = nullptr;
}

MediaStream* MediaStreamClientControl::GetMediaStream() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    return stream_.load();
}

MediaStreamClient::MediaStreamClient(const std::shared_ptr<MediaStreamClientControl>& control) : control_(control) {
    if (control_) control_->AddStreamClient();
}

MediaStreamClient::~MediaStreamClient() {
    if (control_) control_->RemoveStreamClient();
}

// Without the control's lock: all readers of a stream ask this before every
// move, and would otherwise queue on that one lock at each frame.
MediaStream* MediaStreamClient::GetMediaStream() const { return control_ ? control_->stream_.load() : nullptr; }

// ---- stream ----

MediaStream::MediaStream(const InitParams& params, unsigned sourceStreamType,
                         const boost::shared_ptr<utils::mbus::MsgBus>& bus)
    : key_(params.key),
      sourceStreamType_(sourceStreamType),
      forcedAsActive_(params.forcedAsActive),
      lastRestartTime_(NowMs()),
      humanName_(params.humanName),
      url_(params.url),
      clientControl_(std::make_shared<MediaStreamClientControl>(this)),
      bus_(bus) {
    countedSince_ = utils::GetLocalTimeInMs();
    const char* kind = sourceStreamType == 2 ? "E" : sourceStreamType == 1 ? "R" : "-";
    name_ = (boost::format("MS%1%[%2%]") % kind % FormatStreamKey(key_)).str();
}

// Publishes the ledgers whose counts rose within a second of their last
// publication, once that second is over: the last frames of a camera that
// stopped (or a record that closed after it) are published too. One thread
// for every stream, started with the first such count.
class LedgerFlusher {
public:
    static LedgerFlusher& Get() {
        static LedgerFlusher* flusher = new LedgerFlusher;  // outlives every stream
        return *flusher;
    }
    void Add(MediaStream* s) {
        // Each frame of a second comes here: once the stream is held, the
        // flusher's lock is left alone (it clears the mark before it looks
        // at the stream's count for the last time).
        // (The fence: the count's rise, stored relaxed, goes before the mark.)
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (s->ledgerQueued_.exchange(true)) return;
        std::lock_guard<std::mutex> l(lock_);
        {
            // A stream being destroyed is not taken again.
            std::lock_guard<std::mutex> closed(s->tallyLock_);
            if (s->ledgerClosed_) return;
        }
        pending_.insert(s);
        if (!timer_) timer_ = utils::StartAsyncTimer(250, 250, [this](unsigned*) { return Flush(); });
    }
    // Once this returns, the flusher neither runs on the stream nor takes it again.
    void Close(MediaStream* s) {
        std::lock_guard<std::mutex> l(lock_);
        {
            std::lock_guard<std::mutex> closed(s->tallyLock_);
            s->ledgerClosed_ = true;
        }
        pending_.erase(s);
    }
    void Stop() {
        boost::shared_ptr<utils::AsyncTimerCtl> timer;
        {
            std::lock_guard<std::mutex> l(lock_);
            timer.swap(timer_);
        }
        if (timer) timer->Stop();  // returns once its thread has ended
        // What is still pending goes with the next Add's timer.
        std::lock_guard<std::mutex> l(lock_);
        for (MediaStream* s : pending_) s->ledgerQueued_.store(false);
    }

private:
    bool Flush() {
        // Under the lock: a stream leaves the set in Close, first.
        std::lock_guard<std::mutex> l(lock_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            MediaStream* s = *it;
            if (!s->PostLedger(false, true)) {
                ++it;
                continue;
            }
            // A count that rose while the mark was still set stays for the
            // next pass: its frame did not come here.
            s->ledgerQueued_.store(false);
            if (s->ledgerPending_.load()) {
                s->ledgerQueued_.store(true);
                ++it;
            } else {
                it = pending_.erase(it);
            }
        }
        return true;
    }
    std::mutex lock_;
    std::set<MediaStream*> pending_;
    boost::shared_ptr<utils::AsyncTimerCtl> timer_;
};

void StopLedgerFlusher() { LedgerFlusher::Get().Stop(); }

void MediaStream::CloseLedger() { LedgerFlusher::Get().Close(this); }

MediaStream::~MediaStream() {
    CloseLedger();
    clientControl_->EraseStream();
}

void MediaStream::DetachClients() { clientControl_->EraseStream(); }

StreamQuality MediaStream::GetStreamQuality() const { return QualityOf(key_); }

std::string MediaStream::GetStreamHumanName() const {
    std::lock_guard<std::mutex> lock(namesLock_);
    return humanName_;
}

std::string MediaStream::GetCameraLogName() const {
    const std::string human = GetStreamHumanName();
    return human.empty() ? name_ : cc_stream::NamedCamera(human);
}

void MediaStream::SetStreamHumanName(const std::string& name) {
    std::lock_guard<std::mutex> lock(namesLock_);
    humanName_ = name;
}

std::string MediaStream::GetStreamURL() const {
    std::lock_guard<std::mutex> lock(namesLock_);
    return url_;
}

void MediaStream::SetStreamURL(const std::string& url) {
    std::lock_guard<std::mutex> lock(namesLock_);
    url_ = url;
}

const char* MediaStream::GetStreamQualityString() const {
    switch (int(GetStreamQuality())) {
    case 4: return "Low";
    case 2: return "Mid";
    default: return "Hi";
    }
}

std::string MediaStream::MakeRestartMsgType(const StreamKey& key) {
    return JoinFormats(kVidRestartPrefix, FormatStreamKey(key));
}

void MediaStream::PostType(const std::string& type) {
    if (bus_) bus_->Post(type, utils::mbus::MsgParams());
}

boost::shared_ptr<MediaStreamClient> MediaStream::AddClient() {
    return boost::shared_ptr<MediaStreamClient>(new MediaStreamClient(clientControl_));
}

unsigned MediaStream::GetClientsCount() const {
    utils::LockGuard<utils::ThreadMutex> lock(clientsLock_);
    return clientsCount_;
}

void MediaStream::AddClientSource() {
    utils::LockGuard<utils::ThreadMutex> lock(clientsLock_);
    ++clientsCount_;
    MS_LOG(Debug) << "AddClientSource: start stream, count = " << clientsCount_;
    if (clientsCount_ == 1) PostType(JoinFormats(kVidStartPrefix, FormatStreamKey(key_)));
}

void MediaStream::RemoveClientSource() {
    utils::LockGuard<utils::ThreadMutex> lock(clientsLock_);
    if (clientsCount_ == 0) {
        MS_LOG(Warning) << "RemoveClientSource: delete client error!";
        return;
    }
    --clientsCount_;
    MS_LOG(Debug) << "RemoveClientSource: stop stream, count = " << clientsCount_;
    if (clientsCount_ == 0) PostType(JoinFormats(kVidStopPrefix, FormatStreamKey(key_)));
}

void MediaStream::OnNewVideoFrame(int64_t frameTime, bool key, bool kept) {
    {
        utils::LockGuard<utils::ThreadMutex> lock(stateLock_);
        if (!PerformGopControl(key)) Restart();
        sourceReconnecting_ = false;
        lastInputFrameTime_ = frameTime;
        interval_.Add(frameTime);
        intervalMs_.store(interval_.Ms(), std::memory_order_relaxed);
        pictured_.store(true, std::memory_order_relaxed);
        SetUpdateFrameTime();
        lastFrameArrived_.store(NowMs());
        NoteFirstArrival();
        if (!GoOnline()) {
            if (kept)
                fpsCounter_.Update(frameTime);
            else
                fpsCounter_.Pass();
        }
    }
    if (key && faulty_.load(std::memory_order_relaxed)) SetSourceFault(std::string());
    // The first frame publishes the counts (0), later ones a count that rose.
    if (key_.preview) return;
    if (ledgerPending_.load(std::memory_order_relaxed) || !ledgerPosted_) PostLedger(true);
    for (FrameTally* tally : {&corrected_, &skipped_, &foreign_})
        if (tally->total.load(std::memory_order_relaxed) != tally->posted.load(std::memory_order_relaxed))
            PostFrameTally(*tally);
}

void MediaStream::OnNewSoundOnlyFrame(int64_t frameTime) {
    {
        utils::LockGuard<utils::ThreadMutex> lock(stateLock_);
        sourceReconnecting_ = false;
        lastInputFrameTime_ = frameTime;
        SetUpdateFrameTime();
        // The health reads this time: without it the camera was online with
        // a health of "offline" and no cause for as long as its sound came.
        lastFrameArrived_.store(NowMs());
        NoteFirstArrival();
        if (GoOnline()) MS_LOG(Info) << "the camera sends sound and no picture";
    }
    // The ledger counts pictures: a camera with only sound publishes its
    // (none) as any camera does, where it had no counts at all.
    if (!key_.preview && !ledgerPosted_) PostLedger(true);
}

bool MediaStream::CarriesOnlySound() const {
    return IsStreamConnected() && GetVideoParams().codec == -1 && GetAudioParams().codec != -1;
}

void MediaStream::SetSourceFault(const std::string& fault) {
    {
        std::lock_guard<std::mutex> l(namesLock_);
        if (fault == fault_) return;
        fault_ = fault;
        faulty_ = !fault.empty();
    }
    if (key_.preview) return;
    Json::Value data(Json::objectValue);
    data["fault"] = fault;
    PostStreamInfoMsg("fault", data);
}

std::string MediaStream::GetSourceFault() const {
    std::lock_guard<std::mutex> l(namesLock_);
    return fault_;
}

void MediaStream::CountDroppedFrames(FrameStage stage, uint64_t count, const std::string& why) {
    if (count == 0) return;
    FrameTally& tally = stage == FrameStage::Source ? sourceLost_ : stage == FrameStage::Stream ? streamLost_
                                                                                               : recordLost_;
    uint64_t total = 0;
    {
        // With its cause, at once: a ledger published meanwhile adds up.
        std::lock_guard<std::mutex> l(tallyLock_);
        causes_[int(stage)][why] += count;
        total = tally.total.fetch_add(count) + count;
        // The source's losses came from the camera as much as what it hands on.
        if (stage == FrameStage::Source) received_.fetch_add(count);
    }
    LogTally(tally, count, total, why);
    ledgerPending_ = true;
    PostLedger();
}

void MediaStream::CountReceivedFrames(uint64_t count) {
    received_.fetch_add(count, std::memory_order_relaxed);
    ledgerPending_.store(true, std::memory_order_relaxed);
}

void MediaStream::CountRecordedFrames(int64_t change) {
    if (change == 0) return;
    if (change > 0) {
        recorded_.fetch_add(uint64_t(change));
    } else {
        // A count taken back that a stream made anew never had stops at 0.
        const uint64_t back = uint64_t(-change);
        uint64_t was = recorded_.load();
        while (!recorded_.compare_exchange_weak(was, was > back ? was - back : 0)) {
        }
    }
    ledgerPending_ = true;
    PostLedger();
}

MediaStream::Ledger MediaStream::GetLedger() const {
    Ledger l;
    l.received = received_.load();
    l.source = sourceLost_.total.load();
    l.stream = streamLost_.total.load();
    l.record = recordLost_.total.load();
    l.recorded = recorded_.load();
    return l;
}

bool MediaStream::PostLedger(bool first, bool flushing) {
    if (key_.preview) return true;  // a preview publishes nothing of its own
    const int64_t now = NowMs();
    std::unique_lock<std::mutex> l(tallyLock_);
    if (ledgerClosed_) return true;
    if (!ledgerPending_.load() && (ledgerPosted_ || !first)) return true;
    if (ledgerPosted_ && now - ledgerPostedAt_ < 1000) {
        l.unlock();  // the flusher takes its lock before this one
        if (!flushing) LedgerFlusher::Get().Add(this);
        return false;
    }
    // Cleared before the counts are read: a rise meanwhile stays pending.
    ledgerPending_ = false;
    const Ledger counts = GetLedger();
    ledgerPosted_ = true;
    ledgerPostedAt_ = now;
    Json::Value data(Json::objectValue);
    data["received_frames"] = Json::UInt64(counts.received);
    data[sourceLost_.field] = Json::UInt64(counts.source);
    data[streamLost_.field] = Json::UInt64(counts.stream);
    data[recordLost_.field] = Json::UInt64(counts.record);
    data["recorded_frames"] = Json::UInt64(counts.recorded);
    data["dropped_frames"] = Json::UInt64(counts.Dropped());
    data["counted_since"] = Json::Int64(countedSince_);
    Json::Value& ledger = data["ledger"];
    ledger["received"] = Json::UInt64(counts.received);
    ledger["recorded"] = Json::UInt64(counts.recorded);
    Json::Value& lost = ledger["lost"] = Json::Value(Json::objectValue);
    static const char* const kStages[] = {"source", "stream", "record"};
    for (int stage = 0; stage < 3; ++stage) {
        Json::Value& causes = lost[kStages[stage]] = Json::Value(Json::objectValue);
        for (const auto& c : causes_[stage]) causes[c.first] = Json::UInt64(c.second);
    }
    // Posted under the lock, so that a later ledger never arrives first.
    PostStreamInfoMsg("dropped", data);
    l.unlock();
    // Counts held back since they were last posted go with what the flusher posts.
    if (flushing)
        for (FrameTally* tally : {&corrected_, &skipped_, &foreign_}) PostFrameTally(*tally, true);
    return true;
}

void MediaStream::CountCorrectedFrames(uint64_t count, const std::string& why) {
    CountFrames(corrected_, count, why);
}

void MediaStream::CountSkippedPackets(uint64_t count, const std::string& why) { CountFrames(skipped_, count, why); }

void MediaStream::CountForeignPackets(uint64_t count) {
    CountFrames(foreign_, count, "they came from another sender than the camera");
}

void MediaStream::CountFrames(FrameTally& tally, uint64_t count, const std::string& why) {
    if (count == 0) return;
    const uint64_t total = tally.total.fetch_add(count) + count;
    LogTally(tally, count, total, why);
    if (!PostFrameTally(tally)) {
        // Held back within its second: the ledger's flusher posts it, so
        // that a count that rose after the camera's last frame is published.
        ledgerPending_ = true;
        PostLedger();
    }
}

void MediaStream::LogTally(const FrameTally& tally, uint64_t count, uint64_t total, const std::string& why) {
    uint64_t held = 0;
    if (!tallyLog_.Allow(std::string(tally.field) + ": " + why, &held)) return;
    // A camera the configuration names is named by it; the stream's own
    // name is for those it does not.
    const std::string human = GetStreamHumanName();
    const std::string about = human.empty() ? "<" + name_ + "> " + tally.operation : cc_stream::NamedCamera(human);
    ORV_LOG(stream, ::orvlog::Warning) << about << ": " << count << " " << (count == 1 ? tally.one : tally.many)
                                       << " of the camera " << tally.verb << ": " << why << "; " << total
                                       << " since the start" << utils::LogRepeats(held);
}

bool MediaStream::PostFrameTally(FrameTally& tally, bool anyTime) {
    if (key_.preview) return true;  // a preview publishes nothing of its own
    const int64_t now = NowMs();
    Json::Value data(Json::objectValue);
    {
        std::lock_guard<std::mutex> l(tallyLock_);
        const uint64_t total = tally.total.load();
        if (total == tally.posted.load()) return true;
        if (!anyTime && tally.postedAt != 0 && now - tally.postedAt < 1000) return false;
        tally.posted.store(total);
        tally.postedAt = now;
        data[tally.field] = Json::UInt64(total);
    }
    PostStreamInfoMsg(tally.section, data);
    return true;
}

bool MediaStream::PerformGopControl(bool key) {
    if (key) {
        gopCounter_ = 0;
        return true;
    }
    const int64_t previous = gopCounter_++;
    if (previous > kGopLimit) {
        gopCounter_ = 0;
        MS_LOG(Warning) << "PerformGopControl: FAILED GOP limit (" << kGopLimit << " frames) has been exeeded!";
        return false;
    }
    return true;
}

void MediaStream::SetUpdateFrameTime() {
    utils::LockGuard<utils::ThreadMutex> lock(updateTimeLock_);
    updateFrameTime_.store(NowMs());
}

int64_t MediaStream::GetUpdateFrameTimeDelta() const {
    utils::LockGuard<utils::ThreadMutex> lock(updateTimeLock_);
    return std::llabs(NowMs() - updateFrameTime_.load());
}

bool MediaStream::IsUpdatedAtTime() const {
    return updateFrameTime_.load() != 0 &&
           GetUpdateFrameTimeDelta() <= std::max(SilentMs(GetPictureIntervalMs()), GetOnlineWindowMs());
}

bool MediaStream::IsStreamActive() const { return forcedAsActive_ || IsUpdatedAtTime(); }

bool MediaStream::IsStreamConnected() const {
    utils::LockGuard<utils::ThreadMutex> lock(stateLock_);
    return connected_;
}

unsigned MediaStream::GetVideoFPS() const {
    utils::LockGuard<utils::ThreadMutex> lock(stateLock_);
    return fpsCounter_.GetFps();
}

void MediaStream::NoteFirstArrival() {
    if (firstFrameArrived_.load(std::memory_order_relaxed) != 0) return;
    int64_t none = 0;
    firstFrameArrived_.compare_exchange_strong(none, utils::GetMonotonicTimeInMs());
}

int64_t MediaStream::GetFirstFrameArrival() const { return firstFrameArrived_.load(); }

int64_t MediaStream::GetLastRestartTime() const {
    utils::LockGuard<utils::ThreadMutex> lock(stateLock_);
    return lastRestartTime_;
}

int64_t MediaStream::GetLastInputFrameTime() const {
    utils::LockGuard<utils::ThreadMutex> lock(stateLock_);
    return lastInputFrameTime_;
}

bool MediaStream::GoOnline() {
    if (connected_) return false;
    MS_LOG(Debug) << "GoOnline";
    connected_ = true;
    {
        std::lock_guard<std::mutex> l(failureLock_);
        lastFailure_.clear();
    }
    lastRestartTime_ = NowMs();
    fpsCounter_.Reset();
    if (!key_.preview && bus_) {
        Json::Value payload(Json::objectValue);
        payload["is_forced_as_active"] = forcedAsActive_;
        bus_->Post(cc_msg::MakeStreamConnOnMsgType(key_.stream, GetStreamQuality()), payload, utils::mbus::MsgParams());
    }
    PublishHealth();
    return true;
}

void MediaStream::GoOffline(bool stoppedHere) {
    if (!connected_) return;
    MS_LOG(Debug) << "GoOffline";
    if (!key_.preview && bus_) {
        Json::Value payload(Json::objectValue);
        payload["is_forced_as_active"] = forcedAsActive_;
        bus_->Post(cc_msg::MakeStreamConnOffMsgType(key_.stream, GetStreamQuality()), payload,
                   utils::mbus::MsgParams());
    }
    connected_ = false;
    lastInputFrameTime_ = 0;
    PublishHealth(!stoppedHere);
}

void MediaStream::DisconnectStream() {
    utils::LockGuard<utils::ThreadMutex> lock(stateLock_);
    // The server stops it (its own stop, the camera removed or turned off):
    // no news for the journal.
    GoOffline(true);
    if (auto* base = dynamic_cast<MediaStreamBase*>(this)) base->ResetBuffer();
}

void MediaStream::SourceStopped() {
    utils::LockGuard<utils::ThreadMutex> lock(stateLock_);
    sourceReconnecting_ = true;
    GoOffline();
}

StreamHealth MediaStream::GetHealth() const {
    StreamObservation seen;
    seen.now = NowMs();
    seen.lastFrame = lastFrameArrived_.load();
    seen.turnedOff = IsStreamTurnedOff();
    seen.forcedAsActive = forcedAsActive_;
    seen.fault = GetSourceFault();
    seen.lastFailure = LastSourceFailure();
    seen.connected = IsStreamConnected();
    seen.intervalMs = GetPictureIntervalMs();
    seen.pictured = pictured_.load(std::memory_order_relaxed);
    return JudgeHealth(seen);
}

void MediaStream::FollowHealth() {
    const int64_t last = lastFrameArrived_.load();
    if (!forcedAsActive_ && last != 0 && NowMs() - last > GetOnlineWindowMs()) {
        utils::LockGuard<utils::ThreadMutex> lock(stateLock_);
        // A frame that came meanwhile keeps it online.
        if (NowMs() - lastFrameArrived_.load() > GetOnlineWindowMs()) GoOffline();
    }
    PublishHealth();
}

void MediaStream::PublishHealth(bool journal) {
    if (key_.preview) return;
    const StreamHealth h = GetHealth();
    StreamHealth before;
    {
        std::lock_guard<std::mutex> l(failureLock_);
        if (h.status == postedHealth_.status && h.cause == postedHealth_.cause) return;
        before = postedHealth_;
        postedHealth_ = h;
    }
    // The journal gets a camera that was well going offline, and its return
    // (a first connection is no news; the source's own failures are logged
    // where they happen).
    const bool connecting = before.status == "offline" && before.cause.empty();
    if (journal && h.status == "offline" && before.status != "offline")
        ORV_LOG(stream, ::orvlog::Error) << "FollowHealth: camera \"" << GetStreamHumanName() << "\" ("
                                         << utils::PrepareUrlForLogging(GetStreamURL()) << ") is offline: " << h.cause;
    else if (journal && before.status == "offline" && !connecting && h.status != "offline")
        ORV_LOG(stream, ::orvlog::Info) << "FollowHealth: camera \"" << GetStreamHumanName() << "\" is online again";
    Json::Value data(Json::objectValue);
    data["state"] = h.status;
    data["cause"] = h.cause;
    PostStreamInfoMsg("health", data);
}

void MediaStream::SourceFailed(int code, const std::string& message) {
    {
        std::lock_guard<std::mutex> l(failureLock_);
        lastFailure_ = message;
    }
    if (key_.preview || !bus_) return;
    Json::Value payload(Json::objectValue);
    payload["code"] = code;
    payload["message"] = message;
    bus_->Post(cc_msg::MakeStreamSourceErrorMsgType(key_.stream, GetStreamQuality()), payload,
               utils::mbus::MsgParams());
}

std::string MediaStream::LastSourceFailure() const {
    std::lock_guard<std::mutex> l(failureLock_);
    return lastFailure_;
}

void MediaStream::Restart() { PostType(MakeRestartMsgType(key_)); }

// ---- published information and the turned-off setting ----

void MediaStream::PostStreamInfoMsg(boost::string_view section, Json::Value& data) {
    if (!bus_) return;
    Json::Value payload(Json::objectValue);
    payload["id"] = cc_msg::MakePatchId(std::to_string(key_.stream.AsInt()), section);
    payload["data"].swap(data);
    data = Json::Value();
    bus_->Post(cc_msg::MakeStreamInfoMsgType(key_.stream, GetStreamQuality(), key_.preview), payload,
               utils::mbus::MsgParams());
}

VideoParams MediaStream::GetLastSavedVideoParams() const {
    utils::LockGuard<utils::ThreadMutex> lock(paramsLock_);
    return VideoParams(lastSavedVideoParams_.codec, lastSavedVideoParams_.width, lastSavedVideoParams_.height);
}

void MediaStream::SetLastSavedVideoParams(const VideoParams& p) {
    utils::LockGuard<utils::ThreadMutex> lock(paramsLock_);
    if (p.width != 0 && p.height != 0) {
        lastSavedVideoParams_.width = p.width;
        lastSavedVideoParams_.height = p.height;
    }
    if (p.codec != -1) lastSavedVideoParams_.codec = p.codec;
}

void MediaStream::OnStreamParamsChanged(const VideoParams& p) {
    SetLastSavedVideoParams(p);
    if (p.codec == -1 || p.width == 0 || p.height == 0) return;
    Json::Value data(Json::objectValue);
    data["width"] = Json::Int(p.width);
    data["height"] = Json::Int(p.height);
    data["vcodec"] = VideoCodecName(p.codec);
    PostStreamInfoMsg("vparam", data);
}

void MediaStream::OnStreamParamsChanged(const AudioParams& p) {
    Json::Value data(Json::objectValue);
    data["acodec"] = AudioCodecName(p.codec);
    data["afreq"] = Json::UInt(p.sampleRate);
    data["achannels"] = Json::UInt(p.channels);
    PostStreamInfoMsg("aparam", data);
}

void MediaStream::SetStreamTurnedOff(bool off) {
    if (turnedOff_.exchange(off) == off) return;
    Json::Value data(Json::objectValue);
    data["is_turned_off"] = off;
    data["is_forced_as_active"] = forcedAsActive_;
    PostStreamInfoMsg("turnoff", data);
}

void MediaStream::TurnStreamOn() { PostType(JoinFormats(kVidTurnOnPrefix, FormatStreamKey(key_))); }

void MediaStream::TurnStreamOff() { PostType(JoinFormats(kVidTurnOffPrefix, FormatStreamKey(key_))); }

namespace {
// "isTurnedOff" of a camera entry: absent is false; any other type than a
// bool is a configuration error naming the key.
bool ReadTurnedOff(const Json::Value& camera) {
    const Json::Value& v = camera["isTurnedOff"];
    if (v.isNull()) return false;
    if (!v.isBool()) throw std::runtime_error("configuration key \"isTurnedOff\" is not a boolean");
    return v.asBool();
}

utils::EntityId EntityOf(const Json::Value& camera) {
    const Json::Value& id = camera["id"];
    if (!id.isNull() && !id.isIntegral()) throw std::runtime_error("configuration key \"id\" is not an integer");
    return utils::EntityId(id);
}
}  // namespace

void MediaStream::LoadSettingsFromConfigFile() {
    MS_LOG(Trace) << "LoadSettingsFromConfigFile()";
    const utils::EntityId entity = utils::CameraOfStream(key_.stream);
    if (!entity.IsValid()) return;
    const auto storage = GetStreamServices().configStorage;
    if (!storage) return;
    try {
        utils::JsonPersistentStorage::Lock lock(storage.get());
        const Json::Value& root = lock.GetRoot();
        if (!root.isObject() || !root["cameras"].isArray()) return;
        const Json::Value& cameras = root["cameras"];
        for (const Json::Value& camera : cameras) {
            if (!camera.isObject()) continue;
            if (EntityOf(camera) == entity) SetStreamTurnedOff(ReadTurnedOff(camera));
        }
    } catch (const std::exception& e) {
        MS_LOG(Warning) << "LoadSettingsFromConfigFile(): unexpected fail while parsing configuration file! "
                        << e.what();
    }
}

void MediaStream::SyncSettingsWithConfigFile() {
    if (GetStreamQuality() != STREAM_QUALITY_HIGH) return;
    const utils::EntityId entity = utils::CameraOfStream(key_.stream);
    if (!entity.IsValid()) return;
    const auto storage = GetStreamServices().configStorage;
    if (!storage) return;
    try {
        utils::JsonPersistentStorage::Lock lock(storage.get());
        Json::Value& root = lock.GetRoot();
        if (!root.isObject() || !root.isMember("cameras") || !root["cameras"].isArray()) return;
        Json::Value& cameras = root["cameras"];
        for (Json::Value& camera : cameras) {
            if (!camera.isObject() || EntityOf(camera) != entity) continue;
            const bool off = turnedOff_.load();
            if (ReadTurnedOff(camera) == off) continue;
            camera["isTurnedOff"] = off;
            MS_LOG(Debug) << "Synchronize settings with configuration file: " << "isTurnedOff=" << (off ? "on" : "off");
            if (!lock.Sync()) throw std::runtime_error("the configuration file could not be written");
        }
    } catch (const std::exception& e) {
        MS_LOG(Warning) << "SyncSettingsWithConfigFile(): unexpected fail while updating configuration file! "
                        << e.what();
    }
}

}  // namespace cc_stream
