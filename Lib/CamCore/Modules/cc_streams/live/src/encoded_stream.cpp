#include "cc_streams/encoded_stream.h"

#include <algorithm>

#include "cc_streams/stream_format.h"

namespace cc_stream {

namespace {
#define ES_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<EncodedStream> "
using MCB = utils::MediaCircularBuffer;

MCB::Filter MakeFilter(MCB::MetaData::Type type, bool keyOnly) {
    MCB::Filter f;
    f.SetFrameType(type);
    if (keyOnly) f.SetKeyFrame(true);
    return f;
}
}  // namespace

const MCB::Filter kVideoKeyFilter = MakeFilter(MCB::MetaData::kVideo, true);
const MCB::Filter kVideoFilter = MakeFilter(MCB::MetaData::kVideo, false);
const MCB::Filter kAudioFilter = MakeFilter(MCB::MetaData::kAudio, false);

EncodedStream::Packet EncodedStream::LockedReader::GetData() const {
    Packet p;
    p.data = lock_->GetPacket();
    p.block = lock_->Block();
    if (p.data.type != MCB::MetaData::kVideo) {
        p.audio = holder_.audio;
        p.audioSetup = holder_.audioSetup;
    } else {
        p.video = holder_.video;
    }
    return p;
}

EncodedStream::LockedReader EncodedStream::Position::Lock() const {
    return LockedReader(reader_.IsValid() ? reader_.Lock() : boost::shared_ptr<MCB::LockedReader>(), current_);
}

void EncodedStream::Position::SetMetaData(const VideoParams& v, const AudioParams& a,
                                          const std::vector<uint8_t>& setup) {
    current_.video = v;
    current_.audio = a;
    current_.audioSetup = setup;
}

EncodedStream::EncodedStream(const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher, const std::string& name,
                             const MCB::Limits& limits)
    : StreamDispatcher(dispatcher, name, {"video", "audio"}) {
    ES_LOG(Debug) << "Created " << name << ", limits: hard = " << limits.hard / 1024 << "KiB, soft = " << limits.soft
                 << "s";
    buffer_ = MCB::Create(limits);
}

EncodedStream::~EncodedStream() = default;

bool EncodedStream::WriteVideoFrame(const uint8_t* data, size_t size, bool key, int64_t frameTime,
                                    int64_t writeTime, int32_t composition, const utils::FrameBlock& block) {
    bool storedKey = false;
    const int64_t lastKey = lastKeyFrameTime_.load();
    if (key && (lastKey <= 0 || frameTime != lastKey)) {
        lastKeyFrameTime_.store(frameTime);
        storedKey = true;
    }
    interval_.Add(frameTime);
    intervalMs_.store(interval_.Ms(), std::memory_order_relaxed);
    // The stream counts and says what its buffer cannot take, a line a minute.
    if (!buffer_->WriteVideoFrame(data, size, frameTime, storedKey, writeTime, composition, block)) return false;
    Post("video", storedKey);
    return true;
}

bool EncodedStream::WriteAudioFrame(const uint8_t* data, size_t size, int64_t frameTime, int64_t writeTime) {
    if (!buffer_->WriteAudioFrame(data, size, frameTime, writeTime)) {
        ES_LOG(Error) << "WriteAudioFrame: failed! key = " << GetDispatcherName();
        return false;
    }
    Post("audio");
    return true;
}

void EncodedStream::SetVideoStreamParams(int codec) {
    if (codec == video_.codec) return;
    ES_LOG(Debug) << "Video params changed, codec = " << codec << ", " << GetDispatcherName();
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    video_.codec = codec;
    ++session_.value;
    ResetBuffer();
}

void EncodedStream::SetVideoStreamResolution(const Size& size) {
    if (uint32_t(video_.width) == size.width && uint32_t(video_.height) == size.height) return;
    ES_LOG(Debug) << "Resolution changed" << ", w = " << size.width << ", h = " << size.height << ", "
                  << GetDispatcherName();
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    const bool known = video_.width > 0 && video_.height > 0 && size.width > 0 && size.height > 0;
    if (known) {
        // The camera's new size begins with the next frame: the frames of
        // the old one stay for the readers that have not taken them, each
        // read with its own size (a reader meets the change at the first
        // frame of the new size).
        if (resized_.empty()) before_ = Resized{0, session_, video_.width, video_.height};
        const size_t kKept = 16;  // far more changes than a buffer's frames span
        if (resized_.size() >= kKept) {
            before_ = resized_.front();
            resized_.erase(resized_.begin());
        }
        video_.width = int32_t(size.width);
        video_.height = int32_t(size.height);
        ++session_.value;
        resized_.push_back(Resized{buffer_->GetBasePosition() + buffer_->GetFrameCount(), session_, video_.width,
                                   video_.height});
        pictureSession_ = session_;
        return;
    }
    video_.width = int32_t(size.width);
    video_.height = int32_t(size.height);
    ++session_.value;
    ResetBuffer();
}

EncodedStream::Resized EncodedStream::SessionOf(uint64_t n) const {
    if (resized_.empty()) return Resized{0, session_, video_.width, video_.height};
    for (size_t i = resized_.size(); i > 0; --i)
        if (resized_[i - 1].firstFrame <= n) return resized_[i - 1];
    return before_;
}

void EncodedStream::SetAudioStreamParams(const AudioParams& params, const std::vector<uint8_t>& setupData) {
    ES_LOG(Debug) << "Audio params changed, codec = " << params.codec << ", channels = " << params.channels
                  << ", sample_rate = " << params.sampleRate << ", sample_format = " << params.sampleFormat << ", "
                  << GetDispatcherName();
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    // The camera's first sound (a source of its own may answer after the
    // first pictures came) describes no frame held: the pictures stay for
    // the readers that have not taken them, in the new session (a reader
    // that took some meets it at its next frame). Emptied, they would be
    // neither recorded nor counted.
    const bool first = audio_.codec == -1;
    audio_.codec = params.codec;
    audio_.sampleRate = params.sampleRate;
    audio_.channels = params.channels;
    audio_.sampleFormat = params.sampleFormat;
    audioSetup_ = setupData;
    ++session_.value;
    if (!first) {
        ResetBuffer();
        return;
    }
    if (!resized_.empty()) resized_.back().session = session_;
}

VideoParams EncodedStream::GetVideoParams() const {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    return VideoParams(video_.codec, video_.width, video_.height);
}

AudioParams EncodedStream::GetAudioParams() const {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    return AudioParams(audio_.codec, audio_.sampleRate, audio_.channels, audio_.sampleFormat);
}

StreamSessionId EncodedStream::GetSession() const {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    return session_;
}

StreamSessionId EncodedStream::GetPictureSession() const {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    return pictureSession_;
}

void EncodedStream::UpdateSession() {
    ++session_.value;
    ResetBuffer();
}

void EncodedStream::ForceUpdateSession() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    ++session_.value;
    ResetBuffer();
}

void EncodedStream::ResetBuffer() {
    ES_LOG(Debug) << "ResetFrames, " << GetDispatcherName();
    buffer_->Clear();
    utils::LockGuard<utils::ThreadMutex> lock(lock_);  // recursive: the parameter setters hold it
    resized_.clear();
    pictureSession_ = session_;
    lastKeyFrameTime_ = 0;
}

void EncodedStream::SetBufferLimit(unsigned seconds) {
    if (seconds == 0) {
        ES_LOG(Error) << "Failed to update buffer time limit, " << GetDispatcherName();
        return;
    }
    std::lock_guard<std::mutex> lock(limitLock_);
    seconds = std::max(seconds, limitFloor_);
    // Every converter's and viewer's stream sets its limit: routine, not an error.
    ES_LOG(Debug) << "Updated buffer time limit " << seconds << ", " << GetDispatcherName();
    buffer_->UpdateTimeLimit(seconds);
}

void EncodedStream::SetBufferLimitFloor(unsigned seconds) {
    std::lock_guard<std::mutex> lock(limitLock_);
    limitFloor_ = seconds;
    if (buffer_->GetTimeLimit() < seconds) buffer_->UpdateTimeLimit(seconds);
}

void EncodedStream::FillFrameMetadata(Position& position, const MCB::MetaData& meta) {
    position.current_.data = meta;
    if (meta.type != MCB::MetaData::kVideo) {
        position.current_.video = VideoParams();
        position.current_.audio = AudioParams(audio_.codec, audio_.sampleRate, audio_.channels, audio_.sampleFormat);
        position.current_.audioSetup = audioSetup_;
    } else {
        const Resized at = SessionOf(position.reader_.GetPosition());
        position.current_.video = VideoParams(video_.codec, at.width, at.height);
        position.current_.audio = AudioParams();
        position.current_.audioSetup.clear();
    }
}

void EncodedStream::FillResidualMetadata(Position& position, const MCB::MetaData& meta) {
    if (meta.type != MCB::MetaData::kVideo) {
        const Resized at = SessionOf(position.reader_.GetPosition());
        position.current_.video = VideoParams(video_.codec, at.width, at.height);
    } else {
        position.current_.audio = AudioParams(audio_.codec, audio_.sampleRate, audio_.channels, audio_.sampleFormat);
        position.current_.audioSetup = audioSetup_;
    }
}

MoveResult EncodedStream::Placed(Position& position) {
    // Called with lock_ held.
    const MCB::MetaData meta = position.reader_.GetData();
    FillFrameMetadata(position, meta);
    const StreamSessionId session = SessionOf(position.reader_.GetPosition()).session;
    if (position.session_ == session) return Moved;
    position.session_ = session;
    FillResidualMetadata(position, meta);
    return NewSession;
}

namespace {
struct ReaderFor : boost::static_visitor<MCB::Reader> {
    ReaderFor(MCB& b, const MCB::Filter& f) : buffer(b), filter(f) {}
    MCB::Reader operator()(const utils::BufferOffsetMs& o) const { return buffer.GetReaderByRelativeTime(o, filter); }
    MCB::Reader operator()(const utils::BufferFrameTime& t) const { return buffer.GetReaderByFrameTime(t, filter); }
    MCB::Reader operator()(const utils::BufferFrameTimeOrEarlier& t) const { return buffer.GetReaderByFrameTimeOrEarlier(t, filter); }
    MCB& buffer;
    const MCB::Filter& filter;
};
}  // namespace

MoveResult EncodedStream::Update(Position& position, const Where& where, const MCB::Filter& filter) {
    position.reader_ = boost::apply_visitor(ReaderFor(*buffer_, filter), where);
    if (!position.reader_.IsValid()) return NoFrame;
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    return Placed(position);
}

MoveResult EncodedStream::ReadNextFrame(Position& position, const MCB::Filter& filter) {
    if (position.reader_.IsValid()) {
        switch (position.reader_.Next(filter)) {
        case MCB::Ready: {
            utils::LockGuard<utils::ThreadMutex> lock(lock_);
            return Placed(position);
        }
        case MCB::NoFrame: return NoFrame;
        default: return InvalidPosition;
        }
    }
    const MCB::Reader probe = buffer_->GetReaderByRelativeTime(utils::BufferOffsetMs(0), filter);
    return probe.IsValid() ? InvalidPosition : NoFrame;
}

int64_t NewestAudioWriteTime(EncodedStream* stream) {
    if (!stream) return INT64_MIN;
    EncodedStream::Position newest;
    const MoveResult r = stream->Update(newest, utils::BufferOffsetMs(0), kAudioFilter);
    return r == Moved || r == NewSession ? newest.GetData().data.writeTime : INT64_MIN;
}

}  // namespace cc_stream
