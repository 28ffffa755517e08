#include "cc_streams/video_raw_stream.h"

#include "cc_streams/stream_common.h"

namespace cc_stream {

VideoRawStream::MetaData VideoRawStream::Position::GetData() const {
    MetaData m;
    if (!picture) return m;
    m.width = int32_t(picture->width);
    m.height = int32_t(picture->height);
    m.csp = picture->GetCsp();
    m.frameTime = picture->frameTime;
    m.writeTime = picture->writeTime;
    return m;
}

VideoRawStream::VideoRawStream(const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher, const std::string& name,
                               const VideoRawParams& params)
    : StreamDispatcher(dispatcher, name, {"video"}), slots_(kCapacity) {
    params_.codec = params.codec;
    params_.width = params.width;
    params_.height = params.height;
    params_.csp = params.csp;
}

VideoRawStream::~VideoRawStream() = default;

VideoRawParams VideoRawStream::GetVideoParams() const {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    VideoRawParams p;
    p.codec = params_.codec;
    p.width = params_.width;
    p.height = params_.height;
    p.csp = params_.csp;
    return p;
}

uint32_t VideoRawStream::GetSession() const {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    return session_;
}

uint32_t VideoRawStream::GetFrameCount() const {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    return uint32_t(end_ - first_);
}

void VideoRawStream::DropOldest() {
    FrameBuffers& e = slots_[first_ % kCapacity];
    e.frame.reset();
    e.processed.reset();
    ++first_;
}

void VideoRawStream::UpdateSession() {
    ++session_;
    while (first_ != end_) DropOldest();
}

bool VideoRawStream::SetVideoParameters(const VideoRawParams& params) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    if (params.csp == params_.csp && params.width == params_.width && params.height == params_.height) return false;
    params_.codec = params.codec;
    params_.width = params.width;
    params_.height = params.height;
    params_.csp = params.csp;
    UpdateSession();
    return true;
}

void VideoRawStream::ForceUpdateSession() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    UpdateSession();
}

void VideoRawStream::WriteVideoFrame(FramePtr frame, FramePtr processed) {
    if (!frame) return;
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        if (frame->writeTime == 0) frame->writeTime = NowMs();
        frame->width = uint32_t(params_.width);
        frame->height = uint32_t(params_.height);
        frame->csp = params_.csp;
        if (processed) {
            processed->writeTime = frame->writeTime;
            processed->width = frame->width;
            processed->height = frame->height;
            processed->csp = frame->csp;
        } else {
            processed = frame;
        }
        if (end_ - first_ >= kCapacity) DropOldest();
        FrameBuffers& e = slots_[end_ % kCapacity];
        e.frame = std::move(frame);
        e.processed = std::move(processed);
        ++end_;
    }
    Post("video");
}

MoveResult VideoRawStream::ReadNextFrameUnsafe(Position& position, bool secondPicture) {
    if (first_ == end_) {
        position.next = end_;
        return NoFrame;
    }
    if (position.next == end_) return NoFrame;
    if (position.next - first_ > end_ - first_) position.next = first_;
    const FrameBuffers& e = slots_[position.next % kCapacity];
    ++position.next;
    position.picture = secondPicture ? e.processed : e.frame;
    if (position.session != session_) {
        position.session = session_;
        return NewSession;
    }
    return Moved;
}

MoveResult VideoRawStream::Update(Position& position, bool secondPicture) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    position.ring = &slots_;
    position.next = first_;
    return ReadNextFrameUnsafe(position, secondPicture);
}

MoveResult VideoRawStream::ReadNextFrame(Position& position, bool secondPicture) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    if (position.ring != &slots_) return InvalidPosition;
    return ReadNextFrameUnsafe(position, secondPicture);
}

bool VideoRawStream::FreeBuffer() {
    // The dropped picture goes back to its pool after the lock is released.
    FrameBuffers dropped;
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        if (first_ == end_) return false;
        dropped = std::move(slots_[first_ % kCapacity]);
        DropOldest();
    }
    return true;
}

void VideoRawStream::Clear() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    while (first_ != end_) DropOldest();
}

}  // namespace cc_stream
