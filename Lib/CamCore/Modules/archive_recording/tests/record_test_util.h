// Helpers of the recording tests: an archive that records what its writer is
// asked (fragments, frames, markers) and can be told to fail, and a live core
// (bus, sources through the driver registry, streams, the transcoding pools
// and the reader factory) for streams fed by real or hand-driven sources.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>

#include <cc_archive/archive_manager.h>
#include <cc_streams/media_reader_manager.h>
#include <cc_streams/media_source_manager.h>
#include <cc_streams/media_stream_manager.h>
#include <cc_streams/stream_worker_pools.h>
#include <cc_streams/video_input_device.h>
#include <device_db/default_protocols.h>
#include <device_db/protocol_manager.h>
#include <kvtest/kvtest.h>
#include <utils/mbus/msgbus.h>
#include <cc_archive/archive_manager.h>
#include <video_archive/video_arch2.h>

namespace rt {

// FNV-1a of a frame's bytes: a record holds the bytes it was sent.
inline uint64_t FrameSum(const unsigned char* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

struct Fragment {
    int src = 0;
    int quality = 0;
    video_arch2::CodecInfo codec{0, 0, 0, -1, -1, 0, 0, 0};
    std::vector<int64_t> times;
    std::vector<int> ids;
    std::vector<bool> keys;
    std::vector<uint64_t> sums;  // FrameSum of each frame's bytes
    std::vector<unsigned> markers;
    std::vector<int64_t> cuts;  // the frame time of each marker set with one
    bool ended = false;
};

// Keeps every fragment it is asked for. failCreates: so many CreateFragment
// calls fail first; failWrites: Write answers 14 while set. keyAfterLoss:
// after a failed write, video frames up to the next key frame are taken
// without error and left out, as the local archive does. SetWriteFault: the
// cause it gives for its failed writes.
class MemoryArchive : public video_arch2::AbstractRecStore,
                      public video_arch2::AbstractRecStoreWriter,
                      public boost::enable_shared_from_this<MemoryArchive> {
public:
    class Output : public video_arch2::AbstractOutputStream {
    public:
        Output(MemoryArchive* a, size_t index) : archive_(a), index_(index) {}
        ~Output() override {
            std::lock_guard<std::mutex> l(archive_->m_);
            archive_->fragments_[index_].ended = true;
        }
        video_arch2::Error Write(const video_arch2::ArchiveFrame& f) override {
            if (archive_->failWrites) {
                waitKey_ = archive_->keyAfterLoss.load();
                return video_arch2::Error(14, "refused");
            }
            if (waitKey_ && f.id == video_arch2::kVideoFrameId) waitKey_ = !f.key;
            if (waitKey_) {
                if (f.id == video_arch2::kVideoFrameId) ++skipped_;
                return video_arch2::Error(0, "");
            }
            std::lock_guard<std::mutex> l(archive_->m_);
            Fragment& fr = archive_->fragments_[index_];
            fr.times.push_back(f.time);
            fr.ids.push_back(f.id);
            fr.keys.push_back(f.key);
            fr.sums.push_back(FrameSum(f.data, f.dataSize));
            return video_arch2::Error(0, "");
        }
        video_arch2::Error SetFragmentEnd(unsigned marker) override {
            std::lock_guard<std::mutex> l(archive_->m_);
            archive_->fragments_[index_].markers.push_back(marker);
            return video_arch2::Error(0, "");
        }
        video_arch2::Error SetFragmentEndAt(unsigned marker, int64_t frameTime) override {
            std::lock_guard<std::mutex> l(archive_->m_);
            archive_->fragments_[index_].markers.push_back(marker);
            archive_->fragments_[index_].cuts.push_back(frameTime);
            return video_arch2::Error(0, "");
        }

        uint64_t SkippedVideoFrames() const override { return skipped_; }
        int64_t FragmentEndsBy() const override { return archive_->endsBy.load(); }

    private:
        MemoryArchive* archive_;
        size_t index_;
        bool waitKey_ = false;
        uint64_t skipped_ = 0;
    };

    boost::shared_ptr<video_arch2::AbstractRecStoreReader> GetReader() override { return {}; }
    boost::shared_ptr<video_arch2::AbstractRecStoreWriter> GetWriter() override { return shared_from_this(); }
    void GetCaps(video_arch2::ArchiveCaps* caps) override {
        *caps = video_arch2::ArchiveCaps();
        caps->writable = true;
    }
    std::string WriteFault() const override {
        std::lock_guard<std::mutex> l(m_);
        return fault_;
    }
    void SetWriteFault(const std::string& fault) {
        std::lock_guard<std::mutex> l(m_);
        fault_ = fault;
    }
    boost::shared_ptr<video_arch2::AbstractOutputStream> CreateFragment(int src, int quality,
                                                                       const video_arch2::CodecInfo& codec) override {
        ++creates;
        if (failCreates > 0) {
            --failCreates;
            return {};
        }
        std::lock_guard<std::mutex> l(m_);
        Fragment f;
        f.src = src;
        f.quality = quality;
        f.codec = codec;
        fragments_.push_back(f);
        return boost::make_shared<Output>(this, fragments_.size() - 1);
    }

    std::vector<Fragment> Fragments() {
        std::lock_guard<std::mutex> l(m_);
        return fragments_;
    }
    size_t FrameCount() {
        std::lock_guard<std::mutex> l(m_);
        size_t n = 0;
        for (const Fragment& f : fragments_) n += f.times.size();
        return n;
    }

    std::atomic<int> failCreates{0};
    std::atomic<bool> failWrites{false};
    std::atomic<bool> keyAfterLoss{false};
    std::atomic<int> creates{0};
    std::atomic<int64_t> endsBy{-1};  // what every output answers FragmentEndsBy

private:
    mutable std::mutex m_;
    std::vector<Fragment> fragments_;
    std::string fault_;
};

// The stream of camera n, as the live side and the archive manager make it.
inline utils::StreamId Cam(int n) { return utils::CameraStreamId(utils::EntityId(n)); }

// Live streams over the driver registry, with the transcoding pools.
struct LiveCore {
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("rec")};
    std::shared_ptr<device_db::ProtocolManager> protocols = [] {
        auto p = std::make_shared<device_db::ProtocolManager>();
        device_db::AddDefaultProtocols(*p);
        return p;
    }();
    cc_stream::MediaSourceManager sources{bus, protocols, nullptr};
    cc_stream::MediaStreamManager streams;
    cc_stream::VideoInputDeviceManager devices{bus, &streams};
    cc_stream::StreamDecoderManager decoders;
    cc_stream::StreamConverterManager converters;
    cc_stream::MediaReaderManager readers{streams, std::make_shared<cc_stream::PoolTranscoder>(decoders, converters, bus)};

    // limits: the stream buffer's (0: the defaults).
    cc_stream::MediaStream* Add(const utils::StreamId& id, StreamQuality q, const std::string& url,
                                const utils::MediaCircularBuffer::Limits& limits = {0, 0}) {
        cc_stream::MediaStreamSettings s;
        s.key = cc_stream::StreamKey(id, q);
        s.name = "camera " + std::to_string(id.AsInt());
        s.limits = limits;
        cc_stream::MediaSourceSettings src;
        src.primary.url = url;
        auto w = sources.AddStreamWithSource(s, src);
        if (!w || !devices.AddVideoInputDevice(w)) return nullptr;
        return w->GetStream().get();
    }
    ~LiveCore() {
        devices.StopAll();
        devices.DeleteAll();
        streams.ResetAll();
    }
};

}  // namespace rt

#include <thread>

#include <stream_test_util.h>
#include <utils/time.h>

namespace rt {

// Feeds a hand-driven source with the ffmpeg-made H.264 clip (320x240, a key
// frame every 5 frames) at 25 frames/s, stamped with the wall clock.
class Feeder {
public:
    explicit Feeder(boost::shared_ptr<st::FakeSource> source, bool withParams = true)
        : source_(std::move(source)), withParams_(withParams) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Feeder() {
        stop_ = true;
        thread_.join();
    }
    void Pause(bool p) { paused_ = p; }
    int Sent() const { return sent_; }
    // The time of the last frame sent at or before t; -1 when none was. The
    // frames come 40 ms apart at full speed, further apart when the
    // machine is loaded.
    int64_t LastSentAtOrBefore(int64_t t) const {
        std::lock_guard<std::mutex> g(timesLock_);
        int64_t last = -1;
        for (int64_t time : times_)
            if (time <= t) last = time;
        return last;
    }

private:
    void Run() {
        const st::H264Clip& clip = st::Clip();
        int starts = -1;
        for (size_t i = 0; !stop_; ++i) {
            if (!paused_ && source_->Handler()) {
                if (source_->starts.load() != starts) {  // (re)started: parameters first
                    starts = source_->starts.load();
                    i = 0;
                    if (withParams_) {
                        device_db::media::StreamParams p;
                        p.video = cc_stream::VideoParams(8, 0, 0);
                        source_->Params(p);
                    }
                }
                const int64_t time = utils::GetLocalTimeInMs();
                source_->Video(clip.frames[i % clip.frames.size()], clip.keys[i % clip.frames.size()], time);
                {
                    std::lock_guard<std::mutex> g(timesLock_);
                    times_.push_back(time);
                }
                ++sent_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }
    boost::shared_ptr<st::FakeSource> source_;
    bool withParams_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> sent_{0};
    mutable std::mutex timesLock_;
    std::vector<int64_t> times_;
    std::thread thread_;
};

}  // namespace rt
