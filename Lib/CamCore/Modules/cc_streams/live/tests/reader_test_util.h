// A reader loop on a thread of its own that records what it hands over, for
// the reader tests over real media.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "cc_streams/media_reader.h"
#include "cc_streams/media_reader_raw.h"

namespace rt {

struct Seen {
    int type = 0;  // 0 video, 1 audio
    bool key = false;
    int64_t frameTime = 0;
    int64_t writeTime = 0;
    size_t size = 0;
    int width = 0;
    int height = 0;
    int audioCodec = -1;
    bool newSession = false;  // the first frame after parameters
};

inline Seen Describe(const cc_stream::EncodedStream::Position& p) {
    const auto d = p.GetData();
    Seen s;
    s.type = d.data.type;
    s.key = d.data.key;
    s.frameTime = d.data.frameTime;
    s.writeTime = d.data.writeTime;
    s.size = size_t(d.data.size);
    s.width = d.video.width;
    s.height = d.video.height;
    s.audioCodec = d.audio.codec;
    return s;
}
inline Seen Describe(const cc_stream::VideoRawStream::Position& p) {
    const auto d = p.GetData();
    Seen s;
    s.key = true;
    s.frameTime = d.frameTime;
    s.writeTime = d.writeTime;
    s.width = d.width;
    s.height = d.height;
    return s;
}

// Runs ReaderLoop::Run over the reader until cancelled; `hold`, when set,
// runs on the loop's thread for every frame while the frame is pinned.
template <class R>
class LoopThread {
public:
    using Hold = std::function<void(const typename R::Position&, size_t index)>;
    explicit LoopThread(std::shared_ptr<R> reader, Hold hold = nullptr,
                        typename R::TimeFilter start = utils::BufferOffsetMs(0))
        : reader_(std::move(reader)), hold_(std::move(hold)) {
        thread_ = std::thread([this, start] {
            bool pendingParams = false;
            ok_ = cc_stream::ReaderLoop::Run<R>(
                "test", reader_,
                [&](const typename R::MetaData&) {
                    ++params_;
                    pendingParams = true;
                    return cc_stream::ReaderLoop::Continue;
                },
                [&](const typename R::Position& p) {
                    Seen s = Describe(p);
                    s.newSession = pendingParams;
                    pendingParams = false;
                    size_t index;
                    {
                        std::lock_guard<std::mutex> l(m_);
                        index = seen_.size();
                        seen_.push_back(s);
                    }
                    if (hold_) hold_(p, index);
                    return cc_stream::ReaderLoop::Continue;
                },
                start);
            done_ = true;
        });
    }
    ~LoopThread() { Stop(); }
    void Stop() {
        reader_->Cancel();
        if (thread_.joinable()) thread_.join();
    }
    std::vector<Seen> Frames() {
        std::lock_guard<std::mutex> l(m_);
        return seen_;
    }
    size_t Count() {
        std::lock_guard<std::mutex> l(m_);
        return seen_.size();
    }
    int Params() const { return params_.load(); }
    bool Done() const { return done_.load(); }
    bool Ok() const { return ok_.load(); }
    const std::shared_ptr<R>& Reader() const { return reader_; }

private:
    std::shared_ptr<R> reader_;
    Hold hold_;
    std::mutex m_;
    std::vector<Seen> seen_;
    std::atomic<int> params_{0};
    std::atomic<bool> done_{false};
    std::atomic<bool> ok_{false};
    std::thread thread_;
};

}  // namespace rt
