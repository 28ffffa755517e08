// A camera of two raw streams (1920 x 1080 high, 352 x 288 low) in a stream
// registry, written with one still testsrc2 picture 25 times a second by a
// thread of the test, and the core access the processors read it through.
// Connection messages are posted as the information service posts them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include <cc_jsoncmd/CcMessages.h>
#include <cc_streams/media_reader_raw.h>
#include <cc_streams/media_stream_manager.h>
#include <cc_streams/media_stream_raw.h>
#include <cc_streams/stream_allocator.h>
#include <cc_vca/core_access.h>
#include <mediacodec/media_codec.h>
#include <utils/mbus/msgbus.h>

namespace vcatest {

const utils::StreamId kVcaCam(5 << 16);

inline std::vector<uint8_t> StillPicture(const kvtest::TempDir& dir, int width, int height, const std::string& name) {
    const std::string path = dir.file(name);
    std::string out;
    const int rc = kvtest::Run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                "testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height), "-frames:v", "1",
                                "-pix_fmt", "yuv420p", "-f", "rawvideo", path},
                               &out);
    EXPECT_EQ(0, rc) << out;
    std::vector<uint8_t> p(size_t(width) * height * 3 / 2);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || std::fread(p.data(), p.size(), 1, f) != 1) ADD_FAILURE() << "no picture in " << path;
    if (f) std::fclose(f);
    return p;
}

struct VcaCamera {
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("vca")};
    cc_stream::StreamAllocator allocator;
    cc_stream::MediaStreamManager streams;
    std::shared_ptr<cc_stream::MediaStreamRaw> high;
    std::shared_ptr<cc_stream::MediaStreamRaw> low;
    std::vector<uint8_t> highPicture;
    std::vector<uint8_t> lowPicture;
    std::atomic<bool> writing{false};
    std::thread writer;
    int64_t frameTime = 1000;

    explicit VcaCamera(const kvtest::TempDir& dir) {
        MediaCodec_Create(nullptr);
        highPicture = StillPicture(dir, 1920, 1080, "high.yuv");
        lowPicture = StillPicture(dir, 352, 288, "low.yuv");
        high = MakeStream(STREAM_QUALITY_HIGH);
        low = MakeStream(STREAM_QUALITY_LOW);
    }
    ~VcaCamera() { StopWriting(); }

    std::shared_ptr<cc_stream::MediaStreamRaw> MakeStream(StreamQuality q, const utils::StreamId& id = kVcaCam) {
        cc_stream::MediaStream::InitParams p;
        p.key = cc_stream::StreamKey(id, q);
        auto s = std::make_shared<cc_stream::MediaStreamRaw>(p, allocator.GetDispatcherBus(),
                                                             cc_stream::VideoRawParams(),
                                                             utils::MediaCircularBuffer::Limits{1 << 24, 5}, false,
                                                             bus);
        streams.AddStream(s);
        return s;
    }

    cc_vca::CoreAccess Access(std::function<std::shared_ptr<OutFrameStream>(const utils::StreamId&, int)> out = {}) {
        cc_vca::CoreAccess a;
        a.stream = [this](const utils::StreamId& id, StreamQuality q) { return streams.GetVideoStream(id, q); };
        a.nearest = [this](const utils::StreamId& id, const cc_stream::Size& size) {
            return streams.GetVideoStreamNearestResolution(id, size);
        };
        a.rawReader = [this](const cc_stream::StreamKey& key) -> std::shared_ptr<cc_stream::MediaReaderRaw> {
            cc_stream::MediaStream* s = streams.FindStream(key).get();
            if (!s) return nullptr;
            return std::make_shared<cc_stream::MediaReaderRawVideo>(s->GetVideoRawStream(), false, nullptr,
                                                                    s->AddClient());
        };
        a.acquireOut = std::move(out);
        return a;
    }

    // Both streams get a picture every 40 ms of wall time.
    void StartWriting() {
        if (writing.exchange(true)) return;
        high->SetVideoStreamParams(1920, 1080, RAW_CSP_I420);
        low->SetVideoStreamParams(352, 288, RAW_CSP_I420);
        writer = std::thread([this] {
            while (writing) {
                high->WriteVideoFrame(highPicture.data(), highPicture.size(), frameTime);
                low->WriteVideoFrame(lowPicture.data(), lowPicture.size(), frameTime);
                frameTime += 40;
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
        });
    }
    void StopWriting() {
        if (!writing.exchange(false)) return;
        writer.join();
    }

    // The first state a subscription takes is the current one (a "stat");
    // later ones are updates.
    void Connected(bool on, StreamQuality q = STREAM_QUALITY_HIGH, bool update = false) {
        Json::Value state;
        state["connected"] = on;
        const std::string type = !on      ? cc_msg::MakeCcisConnOffUpdMsgType(kVcaCam, q)
                                 : update ? cc_msg::MakeCcisConnOnUpdMsgType(kVcaCam, q)
                                          : cc_msg::MakeCcisConnInfoStatMsgType(kVcaCam, q);
        bus->Post(utils::mbus::MakeMsg(type, state, utils::mbus::MsgParams()), utils::mbus::MsgParams());
    }
};

}  // namespace vcatest
