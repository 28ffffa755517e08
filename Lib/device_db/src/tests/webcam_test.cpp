// The webcam source over a test grabber behind the grabber interface, the
// factory lookup, the access texts, and a real V4L2 camera where one exists.
#include <atomic>
#include <thread>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <device_db/default_protocols.h>
#include <device_db/utils/access.h>
#include <device_db/webcam_grabber/v4l2_grabber.h>
#include <device_db/webcam_grabber/webcam_source.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <utils/url.h>

#include "recording_handler.h"

using namespace webcam_grabber;
using devdb_test::RecordingHandler;

namespace {

// Delivers pictures from a thread of its own until stopped: width x height
// pixels of 3 bytes, each row `stride` bytes long, row r filled with r + 1.
class TestGrabber : public AbstractWebcamGrabber {
public:
    TestGrabber(std::string id, std::vector<Resolution> sizes, int csp, int codec = -1)
        : id_(std::move(id)), sizes_(std::move(sizes)), csp_(csp), codec_(codec) {}
    ~TestGrabber() override { Stop(); }
    std::string UniqueId() override { return id_; }
    std::string FriendlyName() override { return "Test camera " + id_; }
    void EnumResolutions(std::vector<Resolution>* s) override { *s = sizes_; }
    int GetColorspace() override { return csp_; }
    int GetCodec() override { return codec_; }
    bool Start(AbstractWebcamGrabberCallback* cb, const Resolution& size) override {
        if (refuse) return false;
        started = size;
        stop_ = false;
        thread_ = std::thread([this, cb, size] {
            const size_t stride = padding + size.first * 3;
            std::vector<uint8_t> picture(stride * size.second);
            for (uint32_t r = 0; r < size.second; ++r) std::fill_n(picture.begin() + r * stride, stride, uint8_t(r + 1));
            if (reportError) cb->ReportError("Failed to lock PixelBuffer");
            for (int64_t t = 1; !stop_; ++t) {
                cb->ProcessFrame(picture.data(), picture.size(), false, t);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        return true;
    }
    void Stop() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool IsStarted() override { return thread_.joinable(); }

    size_t padding = 0;
    bool refuse = false;
    bool reportError = false;
    Resolution started{0, 0};

private:
    std::string id_;
    std::vector<Resolution> sizes_;
    int csp_, codec_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class TestFactory : public AbstractWebcamGrabberFactory {
public:
    bool InitializeThread() override {
        ++initialized;
        return initOk;
    }
    void FinalizeThread() override { ++finalized; }
    bool EnumWebcams(std::vector<boost::shared_ptr<AbstractWebcamGrabber>>* g) override {
        *g = cameras;
        return true;
    }
    std::vector<boost::shared_ptr<AbstractWebcamGrabber>> cameras;
    bool initOk = true;
    int initialized = 0, finalized = 0;
};

device_db::media::SourceSettings Url(const std::string& query) {
    device_db::media::SourceSettings s;
    s.url = "webcam://?" + query;
    s.log_tag = "[cam]";
    return s;
}

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(WebcamFactoryTest, GivenNames_ThenThePlatformOrPlaceholderOrNothing) {
    kvtest::LogCapture log;
    EXPECT_TRUE(boost::dynamic_pointer_cast<v4l2::WebcamGrabberFactory>(FindWebcamGrabberFactory(nullptr)));
    EXPECT_TRUE(boost::dynamic_pointer_cast<v4l2::WebcamGrabberFactory>(FindWebcamGrabberFactory("osx_qtkit")));
    EXPECT_TRUE(boost::dynamic_pointer_cast<v4l2::WebcamGrabberFactory>(FindWebcamGrabberFactory("v4l2")));
    auto dummy = FindWebcamGrabberFactory("dummy");
    ASSERT_TRUE(dummy);
    std::vector<boost::shared_ptr<AbstractWebcamGrabber>> list(1);
    EXPECT_TRUE(dummy->EnumWebcams(&list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(FindWebcamGrabberFactory("Dummy"));
    EXPECT_TRUE(log.Contains("Failed to find webcam's factory: Dummy"));

    DummyWebcamGrabber placeholder("id-1", "Name");
    std::vector<Resolution> sizes;
    placeholder.EnumResolutions(&sizes);
    EXPECT_EQ(sizes, (std::vector<Resolution>{{640, 480}}));
    EXPECT_EQ(placeholder.GetColorspace(), 0);
    EXPECT_EQ(placeholder.GetCodec(), -1);
    EXPECT_FALSE(placeholder.Start(nullptr, {640, 480}));
}

TEST(WebcamSourceTest, GivenResolutionLists_ThenTheChoiceFollowsTheTargetWidth) {
    struct Case {
        std::vector<Resolution> offered;
        std::string query;
        Resolution chosen;  // 0x0: start fails
    };
    const std::vector<Case> cases = {
        {{{640, 480}}, "width=1920&height=1080", {640, 480}},
        {{{320, 240}, {1280, 720}}, "", {1280, 720}},                     // 640x480 not offered
        {{{1280, 720}, {320, 240}}, "width=1024&height=768", {1280, 720}},
        {{{320, 240}, {1280, 720}}, "width=1920&height=1080", {1280, 720}},  // the largest
        {{{320, 240}, {1280, 720}}, "width=320", {1280, 720}},            // width alone: 640x480 target
        {{{320, 240}, {640, 360}}, "width=320&height=240", {320, 240}},
        {{{4000, 3000}}, "", {0, 0}},
        {{}, "", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto factory = boost::make_shared<TestFactory>();
        factory->cameras = {boost::make_shared<TestGrabber>("cam", c.offered, 16)};
        MediaSource source(Url("id=cam&" + c.query), factory);
        auto h = boost::make_shared<RecordingHandler>();
        if (c.chosen.first == 0) {
            EXPECT_EQ(ErrorOf([&] { source.Start(h); }), "failed to set resolution: [cam]");
        } else {
            source.Start(h);
            EXPECT_EQ(source.ChosenResolution(), c.chosen);
            source.Stop();
        }
        EXPECT_EQ(factory->initialized, factory->finalized);
    }
}

TEST(WebcamSourceTest, GivenMissingOrUnusableCameras_ThenStartAndGetCapsSayWhy) {
    auto factory = boost::make_shared<TestFactory>();
    auto encoded = boost::make_shared<TestGrabber>("enc", std::vector<Resolution>{{640, 480}}, 0, 8);
    auto refusing = boost::make_shared<TestGrabber>("ref", std::vector<Resolution>{{640, 480}}, 16);
    refusing->refuse = true;
    factory->cameras = {encoded, refusing};
    auto h = boost::make_shared<RecordingHandler>();

    MediaSource missing(Url("id=nope"), factory);
    EXPECT_EQ(ErrorOf([&] { missing.Start(h); }), "failed to get webcam for: [cam], dev: nope");
    MediaSource placeholder(Url("id=nope&doCreateDummyIfNotFound=1"), factory);
    EXPECT_EQ(ErrorOf([&] { placeholder.Start(h); }), "failed to get webcam videoparams: [cam]");
    EXPECT_EQ(ErrorOf([&] { placeholder.GetCaps(); }), "failed to get caps for: [cam]");
    MediaSource refused(Url("id=ref"), factory);
    EXPECT_EQ(ErrorOf([&] { refused.Start(h); }), "failed to start webcam: [cam]");
    EXPECT_EQ(refused.GetCaps(), 1);
    MediaSource enc(Url("id=enc"), factory);
    EXPECT_EQ(enc.GetCaps(), 0);
    factory->initOk = false;
    EXPECT_EQ(ErrorOf([&] { enc.Start(h); }), "failed to init factory: [cam]");
    EXPECT_EQ(factory->initialized, factory->finalized + 1);  // the refused initialisation is not paired
    EXPECT_EQ(ErrorOf([&] { MediaSource bad(Url("id=%zz"), factory); }), "webcam invalid url");
    EXPECT_EQ(ErrorOf([&] { MediaSource none(Url("id=x"), {}); }), "webcam factory not found");
    EXPECT_TRUE(h->order.empty());
}

TEST(WebcamSourceTest, GivenPaddedRows_ThenPacketsArePackedAndFlippedWhenAsked) {
    struct Case {
        std::string query;
        int csp;
        size_t padding;
        bool flipped, packed;
    };
    const std::vector<Case> cases = {
        {"", 16, 0, false, true},
        {"", 16, 7, false, true},
        {"doFlipFrame=1", 16, 0, true, true},
        {"doFlipFrame=1", 8, 10, true, true},
        {"doFlipFrame=1", 4, 10, false, false},  // YUY2: passed as delivered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query + " csp " + std::to_string(c.csp) + " padding " + std::to_string(c.padding));
        auto factory = boost::make_shared<TestFactory>();
        auto camera = boost::make_shared<TestGrabber>("cam", std::vector<Resolution>{{4, 3}}, c.csp);
        camera->padding = c.padding;
        factory->cameras = {camera};
        MediaSource source(Url("id=cam&width=4&height=3&" + c.query), factory);
        auto h = boost::make_shared<RecordingHandler>();
        source.Start(h);
        ASSERT_TRUE(h->WaitFor([&] { return h->video >= 3; }));
        source.Stop();
        const std::string seen = h->With([&] { return h->order; });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(h->With([&] { return h->order; }), seen);  // nothing after Stop
        EXPECT_EQ(seen.substr(0, 2), "PV");
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 'P'), 1);
        ASSERT_TRUE(h->params[0].raw_video);
        EXPECT_EQ(h->params[0].raw_video->width, 4);
        EXPECT_EQ(h->params[0].raw_video->csp, uint32_t(c.csp));
        const std::vector<uint8_t>& f = h->frames[0].data;
        const size_t row = c.packed ? 12 : 12 + c.padding;
        ASSERT_EQ(f.size(), row * 3);
        for (size_t r = 0; r < 3; ++r)
            EXPECT_EQ(f[r * row], uint8_t(c.flipped ? 3 - r : r + 1)) << r;
        EXPECT_EQ(h->frames[0].time_ms, 1);
    }
}

TEST(WebcamSourceTest, GivenARunningSource_ThenBusyUntilStoppedAndErrorsReachTheHandler) {
    auto factory = boost::make_shared<TestFactory>();
    auto camera = boost::make_shared<TestGrabber>("cam", std::vector<Resolution>{{640, 480}}, 16);
    camera->reportError = true;
    factory->cameras = {camera};
    MediaSource source(Url("id=cam"), factory);
    source.Stop();
    auto h = boost::make_shared<RecordingHandler>();
    h->keepData = false;
    source.Start(h);
    EXPECT_EQ(ErrorOf([&] { source.Start(h); }), "already in use: [cam]");
    EXPECT_EQ(ErrorOf([&] { source.GetCaps(); }), "webcam is running[cam]");
    ASSERT_TRUE(h->WaitFor([&] { return !h->errors.empty() && h->video > 0; }));
    EXPECT_EQ(h->errors[0].code, 0);
    EXPECT_EQ(h->errors[0].message, "Failed to lock PixelBuffer");
    EXPECT_EQ(factory->finalized, 0);
    source.Stop();
    EXPECT_EQ(factory->finalized, 1);
    EXPECT_EQ(camera->started, Resolution(640, 480));
    source.Start(h);  // again after Stop
    source.Stop();
}

TEST(AccessTest, StatusesAndTextsAndRequestsAnswerAtOnce) {
    using namespace device_db::access;
    EXPECT_EQ(AuthToAccessStat(3), Allowed);
    EXPECT_EQ(AuthToAccessStat(0), NotDetermined);
    EXPECT_EQ(AuthToAccessStat(7), NotSupported);
    EXPECT_STREQ(AccessStatusToMsg(AuthToAccessStat(7)), "access control is not supported by the platform");
    EXPECT_STREQ(AccessStatusToMsg(AccessStatus(5)), "Unknown status");
    Request request("camera");
    int answered = -1;
    request.SetResultCb([&](AccessStatus s) { answered = s; });
    RequestCameraAccess(request);
    EXPECT_EQ(answered, Allowed);
    RequestMicAccess(Request("no callback"));  // refused, no crash
    EXPECT_EQ(GetCameraAccessStatus(request), Allowed);
}

TEST(WebcamV4l2Test, GivenARealCamera_ThenItDelivers640x480Rgb) {
    auto factory = FindWebcamGrabberFactory(nullptr);
    std::vector<boost::shared_ptr<AbstractWebcamGrabber>> cameras;
    ASSERT_TRUE(factory->EnumWebcams(&cameras));
    if (cameras.empty()) GTEST_SKIP() << "no V4L2 video capture device on this machine (/dev/video*)";
    device_db::ProtocolManager manager;
    device_db::AddDefaultProtocols(manager);
    auto source = manager.GetMediaSource(Url("id=" + utils::UrlEscape(cameras[0]->UniqueId())));
    ASSERT_TRUE(source);
    auto h = boost::make_shared<RecordingHandler>();
    h->keepData = false;
    source->Start(h);
    ASSERT_TRUE(h->WaitFor([&] { return h->video >= 5 || !h->errors.empty(); }));
    source->Stop();
    ASSERT_TRUE(h->errors.empty()) << h->errors[0].message;
    ASSERT_TRUE(h->params[0].raw_video);
    EXPECT_EQ(h->params[0].raw_video->width, 640);
    EXPECT_EQ(h->params[0].raw_video->csp, 16u);
    EXPECT_EQ(h->frames[0].data.size(), 0u);  // not kept; the size was checked by the source
}
