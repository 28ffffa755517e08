// A handler that records what a source gives it, for the driver tests. Calls
// may come from any thread; tests wait on it with a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <device_db/media.h>
#include <utils/frame_block.h>

namespace devdb_test {

struct Frame {
    int32_t type;
    std::vector<uint8_t> data;
    int64_t time_ms;
    bool key;
    int32_t composition_ms;
    bool inBlock = false;  // handed over in the block it was written into
};

// One event as it reached the handler, in order: 'P' params, 'V'/'A' frame, 'E' error.
class RecordingHandler : public device_db::media::Handler {
public:
    void SetStreamParams(const device_db::media::StreamParams& p) override {
        std::lock_guard<std::mutex> l(m_);
        params.push_back(p);
        order += 'P';
        cv_.notify_all();
    }
    void WriteMedia(const device_db::media::Packet& p) override {
        std::lock_guard<std::mutex> l(m_);
        if (keepData || frames.size() < 2)
            frames.push_back({p.type, std::vector<uint8_t>(p.data, p.data + p.size), p.time_ms, p.key_frame != 0,
                              p.composition_ms});
        else
            frames.push_back({p.type, {}, p.time_ms, p.key_frame != 0, p.composition_ms});
        if (p.type == 0) ++video;
        else ++audio;
        // A frame handed over in the block it was written into (its bytes lie in it).
        if (p.type == 0 && p.block && p.data >= p.block.get() &&
            p.data + p.size <= p.block.get() + utils::FrameBlockPool::Capacity(p.block)) {
            ++inBlock;
            frames.back().inBlock = true;
        }
        order += p.type == 0 ? 'V' : 'A';
        if (onFrame) onFrame(p);
        cv_.notify_all();
    }
    void NotifyDroppedFrames(uint64_t count, const std::string& why) override {
        std::lock_guard<std::mutex> l(m_);
        dropped[why] += count;
        cv_.notify_all();
    }
    void NotifySkippedPackets(uint64_t count, const std::string& why) override {
        std::lock_guard<std::mutex> l(m_);
        skipped[why] += count;
        cv_.notify_all();
    }
    void NotifyCorrectedFrames(uint64_t count, const std::string& why) override {
        std::lock_guard<std::mutex> l(m_);
        corrected[why] += count;
        cv_.notify_all();
    }
    void NotifyForeignPackets(uint64_t count) override {
        std::lock_guard<std::mutex> l(m_);
        foreign += count;
        cv_.notify_all();
    }
    void NotifyFault(const std::string& fault) override {
        std::lock_guard<std::mutex> l(m_);
        faults.push_back(fault);
        cv_.notify_all();
    }
    void NotifyError(const device_db::media::SourceError& e) override {
        std::lock_guard<std::mutex> l(m_);
        errors.push_back(e);
        order += 'E';
        cv_.notify_all();
    }

    // Waits until pred (called under the lock) holds; false on time-out.
    bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, limit, pred);
    }
    template <class F>
    auto With(F f) {
        std::lock_guard<std::mutex> l(m_);
        return f();
    }

    bool keepData = true;
    std::function<void(const device_db::media::Packet&)> onFrame;  // under the lock
    std::vector<device_db::media::StreamParams> params;
    std::vector<Frame> frames;
    std::vector<device_db::media::SourceError> errors;
    std::map<std::string, uint64_t> dropped;  // video frames the source dropped, by reason
    std::map<std::string, uint64_t> skipped;  // packets passed over, by reason
    std::map<std::string, uint64_t> corrected;  // video frames retimed, by reason
    uint64_t foreign = 0;                     // datagrams from others than the camera
    std::vector<std::string> faults;           // as told, "" when mended
    std::string order;
    int video = 0;
    int audio = 0;
    int inBlock = 0;

private:
    std::mutex m_;
    std::condition_variable cv_;
};

}  // namespace devdb_test
