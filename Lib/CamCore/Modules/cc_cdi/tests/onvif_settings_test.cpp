// Pure conversions of the ONVIF device service: choice lists of the stream
// settings, the channel entry of a probe reply and the worker's ranking.
#include <gtest/gtest.h>

#include "cdi_onvif/description_worker.h"
#include "cdi_onvif/stream_settings.h"
#include "cdi_test_util.h"

#include <boost/make_shared.hpp>

namespace {

TEST(OnvifSettings, GivenCameraRanges_WhenChoicesAreMade_ThenDefaultsInsideTheRangePlusTheCurrentValue) {
    struct Case {
        int min, max, current;
        std::vector<int> expected;
    } cases[] = {
        {0, 0, 512, cdi_onvif::kDefaultBitrate},                       // no range given
        {700, 300, 512, cdi_onvif::kDefaultBitrate},                   // max below min
        {300, 700, 512, {512}},
        {300, 700, 600, {512, 600}},
        {9000, 10000, 9500, {9500}},                                   // no default inside: the current alone
        {0, 0, 100, {100, 256, 512, 1024, 2048, 3072, 4096, 6144, 8192}},
    };
    for (const Case& c : cases) {
        onvif_utils::media::IntRange range;
        range.min = c.min;
        range.max = c.max;
        EXPECT_EQ(c.expected, cdi_onvif::MakeChoices(cdi_onvif::kDefaultBitrate, range, c.current)) << c.min;
    }
}

// A stream in an encoding its options do not describe (H.265 over the first
// media service) still has its settings: with the ranges of the encoding
// offered, or with the default choices when none is.
TEST(OnvifSettings, GivenNoOptionsOrOnlyAnotherEncodings_WhenItemsAreMade_ThenTheSettingsAreStillThere) {
    onvif_utils::media::VideoEncoderConfiguration conf;
    conf.encoding = "H265";
    conf.resolution = {640, 480};
    conf.frameRateLimit = 12;
    conf.bitrateLimit = 700;
    onvif_utils::media::EncoderOptions options;
    cdi_onvif::StreamItems items;
    EXPECT_EQ(cdi_onvif::ItemsOutcome::NoOptions, cdi_onvif::MakeStreamItems(0, conf, options, &items));
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(12, (items[{0, "fps"}]["value"].asInt()));
    EXPECT_EQ(cdi_test::Parse("[5, 10, 12, 15, 20, 25, 30]"), (items[{0, "fps"}]["meta"]["range"]));
    auto jpeg = boost::make_shared<onvif_utils::media::AvailableConfigurationJPEG>();
    jpeg->resolutionsAvailable = {{640, 480}, {320, 240}};
    jpeg->frameRateRange = {1, 15};
    options.configurations.push_back(jpeg);
    items.clear();
    EXPECT_EQ(cdi_onvif::ItemsOutcome::NoEncoding, cdi_onvif::MakeStreamItems(0, conf, options, &items));
    ASSERT_EQ(3u, items.size());
    EXPECT_EQ("640x480", (items[{0, "resolution"}]["value"].asString()));
    EXPECT_EQ(cdi_test::Parse("[5, 10, 12, 15]"), (items[{0, "fps"}]["meta"]["range"]));
    // No resolutions offered: no resolution item; bitrate and fps always.
    jpeg->resolutionsAvailable.clear();
    conf.encoding = "JPEG";
    items.clear();
    EXPECT_EQ(cdi_onvif::ItemsOutcome::Ok, cdi_onvif::MakeStreamItems(1, conf, options, &items));
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ("streams/1/bitrate", items.begin()->second["name"].asString());
}

TEST(OnvifSettings, GivenDescriptions_WhenChannelEntriesAreMade_ThenOnlyWhatIsKnown) {
    introspection::CameraDescription d;
    Json::Value e = cdi_onvif::Worker::MakeChannelInfo(d, "ch1");
    EXPECT_EQ("ch1", e["hw_id"].asString());
    EXPECT_EQ("auto", e["video"]["rtsp_transport"].asString());
    EXPECT_EQ(2u, e.size());
    d.urls.transport = introspection::Unset;
    d.urls.video = "rtsp://h/1";
    d.archive = "onvif://h:80/";
    e = cdi_onvif::Worker::MakeChannelInfo(d, "");
    EXPECT_EQ("rtsp://h/1", e["video"]["primary"].asString());
    EXPECT_FALSE(e["video"].isMember("rtsp_transport"));
    EXPECT_EQ("onvif://h:80/", e["storage"].asString());
    d.urls.video.clear();
    EXPECT_TRUE(cdi_onvif::Worker::MakeChannelInfo(d, "").isMember("video"));
    EXPECT_TRUE(cdi_onvif::Worker::MakeChannelInfo(d, "")["video"].isNull());

    // Login refusal outranks unreachability, a device that answered outranks both.
    EXPECT_GT(cdi_onvif::Worker::Priority(introspection::AuthError),
              cdi_onvif::Worker::Priority(introspection::ServiceUnavailable));
    EXPECT_GT(cdi_onvif::Worker::Priority(introspection::MediaError),
              cdi_onvif::Worker::Priority(introspection::AuthError));
    EXPECT_EQ(0, cdi_onvif::Worker::Priority(42));
}

}  // namespace
