// A raw camera in a stream registry, fed with decoded pictures of an ffmpeg
// clip, and the registry's reader of it wrapped so that the test knows how
// far the reader got (each picture is written once the one before was
// taken) and how often the detector asked for a rate (once per analysed
// picture).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <mediacodec/media_codec.h>

#include <cc_streams/frame_buffer.h>
#include <cc_streams/media_reader_manager.h>
#include <cc_streams/media_stream_raw.h>
#include <cc_streams/stream_allocator.h>

namespace mdtest {

// yuv420p pictures of an ffmpeg lavfi graph.
inline std::vector<std::vector<uint8_t>> DecodeClip(const kvtest::TempDir& dir, const std::string& graph, int width,
                                                    int height, int frames) {
    const std::string path = dir.file("clip.yuv");
    std::string out;
    const int rc = kvtest::Run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", graph, "-frames:v",
                                std::to_string(frames), "-pix_fmt", "yuv420p", "-f", "rawvideo", path},
                               &out);
    EXPECT_EQ(0, rc) << out;
    std::vector<std::vector<uint8_t>> pictures;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return pictures;
    const size_t size = size_t(width) * height * 3 / 2;
    std::vector<uint8_t> p(size);
    while (std::fread(p.data(), size, 1, f) == 1) pictures.push_back(p);
    std::fclose(f);
    return pictures;
}

class CountingReader : public cc_stream::MediaReaderRawVideo {
public:
    using MediaReaderRawVideo::MediaReaderRawVideo;
    cc_stream::MoveResult NextPosition(Position& p) override { return Count(MediaReaderRawVideo::NextPosition(p)); }
    cc_stream::MoveResult UpdatePosition(Position& p, TimeFilter f) override {
        return Count(MediaReaderRawVideo::UpdatePosition(p, f));
    }
    unsigned UpdateDecodedFps(unsigned fps) override {
        std::lock_guard<std::mutex> lock(m_);
        asked.push_back(fps);
        return 0;
    }
    bool WaitTaken(uint64_t n) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, kvtest::Scaled(std::chrono::seconds(10)), [&] { return taken >= n; });
    }
    std::vector<unsigned> Asked() {
        std::lock_guard<std::mutex> lock(m_);
        return asked;
    }

private:
    cc_stream::MoveResult Count(cc_stream::MoveResult r) {
        if (r == cc_stream::Moved || r == cc_stream::NewSession) {
            std::lock_guard<std::mutex> lock(m_);
            ++taken;
            cv_.notify_all();
        }
        return r;
    }
    std::mutex m_;
    std::condition_variable cv_;
    uint64_t taken = 0;
    std::vector<unsigned> asked;
};

struct RawCamera {
    static void Init() { MediaCodec_Create(nullptr); }
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("md")};
    cc_stream::StreamAllocator allocator;
    std::shared_ptr<cc_stream::MediaStreamRaw> stream;
    std::shared_ptr<CountingReader> reader;
    uint64_t written = 0;
    int64_t frameTime = 1000;

    RawCamera() {
        cc_stream::MediaStream::InitParams p;
        p.key = cc_stream::StreamKey(utils::StreamId(65536), STREAM_QUALITY_HIGH);
        stream = std::make_shared<cc_stream::MediaStreamRaw>(p, allocator.GetDispatcherBus(),
                                                             cc_stream::VideoRawParams(),
                                                             utils::MediaCircularBuffer::Limits{1 << 20, 5}, false, bus);
        reader = std::make_shared<CountingReader>(stream->GetVideoRawStream(), false, nullptr, stream->AddClient());
    }
    // Writes the pictures 40 ms apart, each once the reader took the one before.
    void Play(int width, int height, const std::vector<std::vector<uint8_t>>& pictures) {
        stream->SetVideoStreamParams(unsigned(width), unsigned(height), RAW_CSP_I420);
        for (const auto& p : pictures) {
            ASSERT_TRUE(stream->WriteVideoFrame(p.data(), p.size(), frameTime));
            frameTime += 40;
            ASSERT_TRUE(reader->WaitTaken(++written)) << "picture " << written << " was never read";
        }
    }
};

// Blocks (row-major) set in a packed grid of columns x rows.
inline std::vector<int> GridBlocks(const std::vector<uint8_t>& bits, unsigned columns, unsigned rows) {
    std::vector<int> out;
    for (unsigned i = 0; i < columns * rows && i / 8 < bits.size(); ++i)
        if (bits[i / 8] & (0x80 >> (i % 8))) out.push_back(int(i));
    return out;
}

}  // namespace mdtest
