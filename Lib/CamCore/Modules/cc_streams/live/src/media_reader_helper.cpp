#include "cc_streams/media_reader_helper.h"

#include <boost/bind/bind.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <limits>

#include <utils/time.h>

#include "cc_streams/media_reader_manager.h"
#include "cc_streams/stream_format.h"
#include "cc_streams/stream_services.h"

namespace cc_stream {

#define MRH_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<" << name_ << "> "

MediaReaderHelper::MediaReaderHelper(MediaReaderManager& manager)
    : manager_(manager), timeFilter_(utils::BufferOffsetMs(0)) {}

MediaReaderHelper::~MediaReaderHelper() = default;

bool MediaReaderHelper::PopOpen() {
    utils::tsq::ThreadsafeQueue<bool>::Lock lock(sendQueue_);
    return lock.PopEnabled();
}

bool MediaReaderHelper::Run(int64_t ms, const ConverterInfo& info, bool stopAfterFirstFrame) {
    Reader::TimeFilter filter = utils::BufferOffsetMs(0);
    boost::optional<int64_t> start;
    if (ms == -1) {
        start = utils::GetMonotonicTimeInMs();
    } else if (ms <= 0) {
        filter = utils::BufferOffsetMs(static_cast<uint32_t>(-ms));
    } else {
        const auto shift = GetStreamServices().clockShift;
        filter = utils::BufferFrameTime(ms - (shift ? shift() : 0));
    }
    nextStart_ = start;
    const bool ok = Run(filter, info, stopAfterFirstFrame);
    nextStart_.reset();
    return ok;
}

bool MediaReaderHelper::RunLive(int64_t ringMs, const ConverterInfo& info) {
    // The newest key frame, taken when it is recent enough (the start rule
    // passes over older ones up to the next key frame).
    nextStart_ = utils::GetMonotonicTimeInMs() - std::max<int64_t>(ringMs, 0);
    const bool ok = Run(Reader::TimeFilter(utils::BufferOffsetMs(0)), info, false);
    nextStart_.reset();
    return ok;
}

bool MediaReaderHelper::Run(Reader::TimeFilter timeFilter, const ConverterInfo& info, bool stopAfterFirstFrame) {
    if ((task_ && !task_->IsReady() && !task_->IsException()) || !PopOpen()) {
        MRH_LOG(Debug) << "Run: already running, this = " << this;
        return false;
    }
    if (task_) task_->Wait();  // a task that ended by itself
    info_ = info;
    reader_ = manager_.GetEncodedReader(info.key, info.video, info.audio, info.zoom, info.keepEveryPicture);
    if (!reader_) {
        MRH_LOG(Debug) << "Run: no reader, this = " << this;
        return false;
    }
    if (const unsigned batch = BatchIntervalMs()) {
        reader_->SetBatchInterval(batch);
        reader_->SetDrainOnCancel(true);
        reader_->SetIdleCall([this] { OnIdle(); });
        reader_->SetCaughtUpCall([this] { OnCaughtUp(); });
    } else if (HandsOnWithoutWaiting()) {
        reader_->LetWritersStep();
    }
    // What the conversion left out before this run is not its own.
    leftOutSeen_ = reader_->VideoLeftOut();
    timeFilter_ = timeFilter;
    stopAfterFirstFrame_ = stopAfterFirstFrame;
    startWriteTime_ = nextStart_;
    firstHanded_ = false;
    MRH_LOG(Debug) << "Run: this = " << this;
    task_ = utils::InvokeAsyncTask(boost::bind(&MediaReaderHelper::BackgroundReader, this));
    return true;
}

void MediaReaderHelper::BackgroundReader() {
    struct Stopped {
        MediaReaderHelper* helper;
        ~Stopped() { helper->OnStopped(); }
    } stopped{this};
    const std::string loopName = (boost::format("%1%[%2%]") % name_ % static_cast<const void*>(this)).str();
    // Past the oldest frame held: the offset reaches back further than any buffer.
    const Reader::TimeFilter again = ResumeAtOldest()
                                         ? Reader::TimeFilter(utils::BufferOffsetMs(std::numeric_limits<uint32_t>::max()))
                                         : Reader::TimeFilter(utils::BufferOffsetMs(0));
    const bool ok = ReaderLoop::Run<Reader>(
        loopName, reader_, [this](const EncodedStream::Meta& m) { return Update(m); },
        [this](const EncodedStream::Position& p) { return ProcessFrame(p); }, timeFilter_, again,
        [this](const EncodedStream::Meta& last, const EncodedStream::Meta& resumed, uint64_t skipped) {
            OnFramesLost(last, resumed, skipped);
        });
    // A send cut short by Cancel is how a viewer that went away, or a stop,
    // meets a frame in flight: the run ends as it does on an error, but the
    // log says so without an error line.
    if (!ok && cancelledInSend_)
        MRH_LOG(Info) << "loop stopped with critical error, this = " << this << " (cancelled during a send)";
    else if (!ok)
        MRH_LOG(Error) << "loop stopped with critical error, this = " << this;
    cancelledInSend_ = false;
    // The end of every viewer's and recorder's reader, as the other workers' ends.
    MRH_LOG(Debug) << "stopped, this = " << this;
}

ReaderLoop::Result MediaReaderHelper::Update(const EncodedStream::Meta& metadata) {
    if (ContinueAfterParamsChanged(metadata)) return ReaderLoop::Continue;
    MRH_LOG(Info) << "Stopped on params changed, this = " << this;
    return ReaderLoop::Stop;
}

ReaderLoop::Result MediaReaderHelper::ProcessFrame(const EncodedStream::Position& position) {
    const EncodedStream::Meta meta = position.GetData();
    if (startWriteTime_) {
        // A reader of sound alone (a camera without a picture) starts at any
        // frame; others at a key frame.
        const bool sound = ReadsSoundAlone();
        if ((!sound && (meta.data.type != utils::MediaCircularBuffer::MetaData::kVideo || !meta.data.key)) ||
            meta.data.writeTime < *startWriteTime_) {
            leftOutSeen_ = reader_->VideoLeftOut();
            return ReaderLoop::Continue;
        }
        startWriteTime_.reset();
    }
    if (!firstHanded_) {
        firstHanded_ = true;
        OnFirstFrame(position.VideoFrameNumber());
    }
    ReportLeftOut();
    if (!CheckFrame(meta)) return ReaderLoop::Continue;
    // The frame stays pinned until it is sent, so that a consumer writes its
    // bytes from the buffer instead of a copy; the position does not move
    // meanwhile.
    const EncodedStream::LockedReader pinned = position.Lock();
    if (!pinned.IsValid()) {
        MRH_LOG(Warning) << "Failed to get frame data, this = " << this;
        return ReaderLoop::Continue;
    }
    if (!PackFrame(pinned.GetData())) {
        MRH_LOG(Error) << "Failed to pack frame, this = " << this;
        return ReaderLoop::Error;
    }
    if (!SendFrame()) {
        if (!PopOpen()) {
            cancelledInSend_ = true;
            MRH_LOG(Info) << "Failed to wait send data, this = " << this << " (cancelled)";
        } else {
            MRH_LOG(Error) << "Failed to wait send data, this = " << this;
        }
        return ReaderLoop::Error;
    }
    return stopAfterFirstFrame_ ? ReaderLoop::Stop : ReaderLoop::Continue;
}

void MediaReaderHelper::ReportLeftOut() {
    const StreamConverterBase::LeftOut now = reader_->VideoLeftOut();
    const uint64_t surplus = now.surplus - leftOutSeen_.surplus;
    const uint64_t behind = now.behind - leftOutSeen_.behind;
    leftOutSeen_ = now;
    if (surplus > 0)
        OnPicturesLeftOut(surplus, "the camera sends more pictures a second than its live conversion is made at");
    if (behind > 0)
        OnPicturesLeftOut(behind, "the live conversion could not keep up with them (the machine is too busy)");
}

void MediaReaderHelper::Cancel() {
    {
        utils::tsq::ThreadsafeQueue<bool>::Lock lock(sendQueue_);
        if (lock.PopEnabled()) lock.SetPopEnabled(false);
    }
    if (auto r = reader_) r->Cancel();
}

void MediaReaderHelper::WaitForFinished() {
    if (task_) {
        MRH_LOG(Debug) << "Wait for thread end, this = " << this;
        task_->Wait();
        MRH_LOG(Debug) << "Finish wait thread end, this = " << this;
    }
    task_.reset();
    reader_.reset();
    sendQueue_.Clear();
    utils::tsq::ThreadsafeQueue<bool>::Lock lock(sendQueue_);
    lock.SetPopEnabled(true);
}

bool MediaReaderHelper::IsRunning() const {
    if (!task_ || task_->IsReady()) return false;
    return !task_->IsException();
}

bool MediaReaderHelper::WaitSend() {
    bool item = false;
    const unsigned timeout = sendTimeoutMs_.load();
    const utils::tsq::Error e = sendQueue_.PopBack(&item, utils::tsq::UnderflowPolicy::kWaitFor, timeout);
    if (e == utils::tsq::Error::kUnderflow)
        MRH_LOG(Error) << "WaitSend: the frame was not sent in " << timeout << " ms, this = " << this;
    return e == utils::tsq::Error::kOk;
}

bool MediaReaderHelper::WakeUpSend() { return sendQueue_.TryPushBack(true); }

}  // namespace cc_stream
