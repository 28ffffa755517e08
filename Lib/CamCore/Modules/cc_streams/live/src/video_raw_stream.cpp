#include "cc_streams/video_raw_stream.h"

#include <algorithm>
#include <atomic>

#include "cc_streams/stream_common.h"

namespace cc_stream {

namespace {
// Held-up keepers of every ring of the process.
std::atomic<int64_t> heldUpKeepers{0};
}  // namespace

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
    : StreamDispatcher(dispatcher, name, {"video"}) {
    params_.codec = params.codec;
    params_.width = params.width;
    params_.height = params.height;
    params_.csp = params.csp;
}

VideoRawStream::~VideoRawStream() { heldUpKeepers -= heldUp_; }

bool VideoRawStream::KeepersHeldUp() { return heldUpKeepers.load() > 0; }

void VideoRawStream::CountHeldUp() {
    uint32_t n = 0;
    for (const auto& k : keepers_) {
        if (k.second == UINT64_MAX) continue;
        const uint64_t from = std::max(k.second, first_);
        if (end_ - from > kCapacity &&
            slots_.back().frame->writeTime - slots_[from - first_].frame->writeTime > kHeldUpMs)
            ++n;
    }
    if (n == heldUp_) return;
    heldUpKeepers += int64_t(n) - int64_t(heldUp_);
    heldUp_ = n;
}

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

namespace {

uint64_t PictureBytes(const CFrameBufferBase& p) { return RawFrameSize(p.csp, p.width, p.height); }

}  // namespace

void VideoRawStream::DropOldest() {
    heldBytes_ -= std::min(heldBytes_, PictureBytes(*slots_.front().frame));
    slots_.pop_front();
    ++first_;
}

void VideoRawStream::Trim() {
    while (end_ - first_ > kCapacity) {
        uint64_t needed = end_;
        for (const auto& k : keepers_) needed = std::min(needed, k.second);
        if (first_ >= needed) {
            const FrameBuffers& oldest = slots_.front();
            const FrameBuffers& newest = slots_.back();
            if (heldBytes_ <= kKeepBytes && newest.frame->writeTime - oldest.frame->writeTime <= kKeepMs) return;
        }
        DropOldest();
    }
}

void VideoRawStream::UpdateSession() {
    ++session_;
    while (first_ != end_) DropOldest();
    CountHeldUp();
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
        heldBytes_ += PictureBytes(*frame);
        slots_.push_back(FrameBuffers{std::move(frame), std::move(processed)});
        ++end_;
        Trim();
        CountHeldUp();
    }
    Post("video");
}

uint64_t VideoRawStream::AddKeeper() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    const uint64_t id = nextKeeper_++;
    keepers_[id] = UINT64_MAX;
    return id;
}

void VideoRawStream::RemoveKeeper(uint64_t keeper) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    keepers_.erase(keeper);
    Trim();
    CountHeldUp();
}

uint64_t VideoRawStream::ReadableFrom(uint64_t keeper) const {
    if (keeper && keepers_.count(keeper)) return first_;
    return end_ - first_ <= kCapacity ? first_ : end_ - kCapacity;
}

MoveResult VideoRawStream::ReadNextFrameUnsafe(Position& position, bool secondPicture, uint64_t keeper) {
    if (first_ == end_) {
        position.next = end_;
        return NoFrame;
    }
    if (position.next == end_) return NoFrame;
    const uint64_t from = ReadableFrom(keeper);
    if (position.next < from) {
        // Pictures a new session dropped were nobody's to read.
        if (position.session == session_) position.skipped += from - position.next;
        position.next = from;
    }
    const FrameBuffers& e = slots_[position.next - first_];
    ++position.next;
    if (keeper) {
        auto k = keepers_.find(keeper);
        if (k != keepers_.end()) {
            k->second = position.next;
            CountHeldUp();
        }
    }
    position.picture = secondPicture ? e.processed : e.frame;
    if (position.session != session_) {
        position.session = session_;
        return NewSession;
    }
    return Moved;
}

MoveResult VideoRawStream::Update(Position& position, bool secondPicture, uint64_t keeper) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    position.ring = this;
    position.next = ReadableFrom(keeper);
    return ReadNextFrameUnsafe(position, secondPicture, keeper);
}

MoveResult VideoRawStream::ReadNextFrame(Position& position, bool secondPicture, uint64_t keeper) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    if (position.ring != this) return InvalidPosition;
    return ReadNextFrameUnsafe(position, secondPicture, keeper);
}

bool VideoRawStream::FreeBuffer() {
    // The dropped picture goes back to its pool after the lock is released.
    FrameBuffers dropped;
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        if (first_ == end_) return false;
        dropped = slots_.front();
        DropOldest();
    }
    return true;
}

void VideoRawStream::Clear() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    while (first_ != end_) DropOldest();
}

}  // namespace cc_stream
