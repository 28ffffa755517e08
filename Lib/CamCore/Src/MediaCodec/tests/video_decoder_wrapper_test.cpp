#include <gtest/gtest.h>

#include <kvtest/log_capture.h>

#include <algorithm>
#include <deque>

#include "MediaCodec/CoreServices.h"
#include "MediaCodec/VideoDecoderWrapper.h"
#include "media_fixture.h"

namespace {

std::vector<mctest::Packet> Clip(const std::string& size, int frames) {
    std::string path = mctest::MakeClip("dec_" + size + ".mp4", size, frames,
                                        {"-c:v", "libx264", "-g", "10", "-bf", "0", "-pix_fmt", "yuv420p"});
    return mctest::VideoPackets(path);
}

// Holds every picture it gets until the pool asks for one back.
class Holder : public CFrameBufferStreamCallback {
public:
    bool FreeBuffer() override {
        ++asked;
        if (held.empty())
            return false;
        held.pop_front();
        return true;
    }
    void Clear() override { held.clear(); }
    std::deque<boost::shared_ptr<CFrameBufferBase>> held;
    int asked = 0;
};

}  // namespace

TEST(VideoDecoderWrapper, GivenH264_WhenPoolRunsDry_ThenFreeBufferIsAskedAndEveryPictureArrives) {
    MediaCodec_Create(nullptr);
    auto packets = Clip("320x240", 30);
    ASSERT_EQ(30u, packets.size());
    Holder holder;
    VideoDecoderWrapper::Params p;
    p.codec = 8;
    p.width = 320;
    p.height = 240;
    p.csp = CSP_I420;
    p.callback = &holder;
    auto w = VideoDecoderWrapper::Create(p, cc_hwaccel::Request());
    ASSERT_TRUE(w);
    EXPECT_EQ(uint32_t(CSP_I420), w->csp);
    EXPECT_FALSE(w->hwUnit);
    int pictures = 0;
    for (auto& pkt : packets) {
        boost::shared_ptr<CFrameBufferBase> pic;
        int r = w->decoder->Decode(pkt.data.data(), int(pkt.data.size()), pic);
        ASSERT_TRUE(r == VIDEO_DECODE_OK || r == VIDEO_DECODE_NO_PICTURE) << r;
        if (r == VIDEO_DECODE_OK) {
            ++pictures;
            EXPECT_EQ(320u, pic->width);
            holder.held.push_back(pic);
        }
    }
    EXPECT_GE(pictures, 28);
    EXPECT_GT(holder.asked, 0);
}

TEST(VideoDecoderWrapper, GivenFpsLimit_WhenFramesArriveEvery40Ms_ThenAtMostOnePicturePerInterval) {
    MediaCodec_Create(nullptr);
    auto packets = Clip("320x240", 30);
    VideoDecoderWrapper::Params p{8, 320, 240, CSP_I420, nullptr, true};
    auto w = VideoDecoderWrapper::Create(p, cc_hwaccel::Request());
    ASSERT_TRUE(w);
    std::vector<int64_t> times;
    for (size_t i = 0; i < packets.size(); ++i) {
        boost::shared_ptr<CFrameBufferBase> pic;
        int64_t t = 1000 + int64_t(i) * 40;
        if (w->decoder->Decode(packets[i].data.data(), int(packets[i].data.size()), pic, t, 9) == VIDEO_DECODE_OK)
            times.push_back(pic->frameTime);
    }
    ASSERT_GE(times.size(), 8u);
    EXPECT_LE(times.size(), 16u);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 1000 / (9 + 1));
}

TEST(VideoDecoderWrapper, GivenBFrames_WhenPacketsComeInDecodeOrder_ThenPicturesCarryTheirOwnTimesInOrder) {
    MediaCodec_Create(nullptr);
    std::string path = mctest::MakeClip("dec_bframes.mp4", "320x240", 40,
                                        {"-c:v", "libx264", "-g", "20", "-bf", "3", "-pix_fmt", "yuv420p"});
    auto packets = mctest::VideoPackets(path);
    ASSERT_EQ(40u, packets.size());
    std::vector<int64_t> sent;
    bool reordered = false;
    for (size_t i = 0; i < packets.size(); ++i) {
        sent.push_back(packets[i].pts);
        if (i > 0 && packets[i].pts < packets[i - 1].pts) reordered = true;
    }
    ASSERT_TRUE(reordered) << "the clip has no B-frames";
    VideoDecoderWrapper::Params p{8, 320, 240, CSP_I420, nullptr, true};
    auto w = VideoDecoderWrapper::Create(p, cc_hwaccel::Request());
    ASSERT_TRUE(w);
    std::vector<int64_t> times;
    for (auto& pkt : packets) {
        boost::shared_ptr<CFrameBufferBase> pic;
        if (w->decoder->Decode(pkt.data.data(), int(pkt.data.size()), pic, pkt.pts, 0) == VIDEO_DECODE_OK)
            times.push_back(pic->frameTime);
    }
    // Pictures come out in presentation order, each with its own packet's
    // time: the first ones of the sorted times, none twice, none invented.
    std::sort(sent.begin(), sent.end());
    ASSERT_GE(times.size(), 30u);
    EXPECT_EQ(std::vector<int64_t>(sent.begin(), sent.begin() + long(times.size())), times);
}

TEST(VideoDecoderWrapper, GivenSizeChangeOrGarbage_WhenDecoding_ThenResultCodesAndTheStreamGoesOn) {
    MediaCodec_Create(nullptr);
    auto small = Clip("320x240", 10);
    auto large = Clip("640x480", 10);
    kvtest::LogCapture log({"ccdll"});
    CVideoDecoderHelper h;
    ASSERT_TRUE(h.Create(8, 320, 240, cc_hwaccel::Request()));
    // YV12 is asked for; the H.264 decoder's own I420 is taken instead.
    EXPECT_EQ(uint32_t(CSP_I420), h.m_dwCsp);
    ASSERT_TRUE(h.Decode(small[0].data.data(), uint32_t(small[0].data.size())));
    EXPECT_TRUE(h.m_pOutFrame || h.m_bNoPicture);

    // Garbage: an error or no picture, never a crash.
    std::vector<uint8_t> garbage(300, 0x17);
    for (int i = 0; i < 3; ++i) {
        h.Decode(garbage.data(), uint32_t(garbage.size()));
        EXPECT_FALSE(h.m_pOutFrame);
    }

    // A picture of another size while size changes are not allowed: 5.
    boost::shared_ptr<CFrameBufferBase> pic;
    int r = h.m_pWrapper->decoder->Decode(large[0].data.data(), int(large[0].data.size()), pic);
    EXPECT_EQ(VIDEO_DECODE_SIZE_CHANGED, r);
    EXPECT_FALSE(h.Decode(large[1].data.data(), uint32_t(large[1].data.size())));
    EXPECT_TRUE(log.Contains("CVideoDecoderHelper::Decode: Decode frame error = "));

    // The stream of the right size goes on.
    bool got = false;
    for (auto& pkt : small) {
        ASSERT_TRUE(h.Decode(pkt.data.data(), uint32_t(pkt.data.size())));
        EXPECT_NE(bool(h.m_pOutFrame), bool(h.m_bNoPicture));
        if (h.m_pOutFrame && !got) {
            got = true;
            EXPECT_TRUE(h.FreeBuffer());
            EXPECT_FALSE(h.m_pOutFrame);
            EXPECT_FALSE(h.FreeBuffer());
        }
    }
    EXPECT_TRUE(got);
    h.Destroy();
    EXPECT_FALSE(h.Decode(small[0].data.data(), uint32_t(small[0].data.size())));
}

TEST(VideoDecoderWrapper, GivenColourSpaceAndHardwareChoices_WhenCreated_ThenSoftwareWithChannelBackOrRefusal) {
    MediaCodec_Create(nullptr);
    cc_hwaccel::Manager manager;
    manager.SetCodecHwAccelMap({{8, {"vaapi"}}});
    manager.SetCapabilities({{8, {{"vaapi", 1}}}});
    cc_codec::RegisterCoreServices(nullptr, &manager);
    {
        // Granted "vaapi", but the decoder delivers planar pictures: no unit.
        VideoDecoderWrapper::Params p{8, 320, 240, CSP_YV12, nullptr, true};
        auto w = VideoDecoderWrapper::Create(p, cc_hwaccel::Request{true, 0, utils::StreamId(1)});
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->hwUnit);
        EXPECT_EQ(1, manager.AvailableForTests(8, "vaapi"));
    }
    cc_codec::RegisterCoreServices(nullptr, nullptr);

    kvtest::LogCapture log({"utils"});
    VideoDecoderWrapper::Params nv12{8, 320, 240, CSP_NV12, nullptr, false};
    EXPECT_FALSE(VideoDecoderWrapper::Create(nv12, cc_hwaccel::Request()));
    EXPECT_TRUE(log.Contains("<VideoDecoderWrapper> MakeDecoder:  can't change csp decoder from: 64 to: "));
    nv12.allowCspChange = true;
    auto w = VideoDecoderWrapper::Create(nv12, cc_hwaccel::Request());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->decoder->GetDefaultColorspace(), w->csp);

    VideoDecoderWrapper::Params unknown{77, 320, 240, CSP_I420, nullptr, true};
    EXPECT_FALSE(VideoDecoderWrapper::Create(unknown, cc_hwaccel::Request()));
    EXPECT_TRUE(log.Contains("<VideoDecoderWrapper> MakeDecoder:  can't load decoder: codec: 77, hwaccel: "));
}
