#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "fragment_builder.h"
#include "local_arc/video_fragment_reader.h"

using archive_test::FragmentBuilder;
using local_arc::ReadVideoFragmentError;
using local_arc::VideoFragmentReader;

namespace {

struct ReaderFixture {
    kvtest::TempDir dir;
    boost::shared_ptr<local_arc::FileManager> fm = boost::make_shared<local_arc::FileManager>(dir.path());
};

int CurrentTime(VideoFragmentReader& r) {
    local_arc::VideoFragmentIndexItem item;
    return r.GetCurrentIndex(&item) ? static_cast<int>(item.timestamp) : -1;
}

}  // namespace

TEST(FragmentReader, GivenKeyFramesAtZeroAndOneSecond_WhenSeeking_ThenTheKeyAtOrBeforeIsChosen) {
    ReaderFixture fx;
    FragmentBuilder b(*fx.fm, 1500);
    for (int t = 0; t <= 960; t += 40) b.Frame(t, t == 0);
    b.Frame(1000, true);
    b.Write();
    VideoFragmentReader r(fx.fm, b.Row(1));
    const std::vector<std::pair<long long, int> > byTime = {{500, 0}, {970, 1000}, {1000, 1000}, {-5, 0}, {5000, 1000}};
    for (const auto& c : byTime) {
        r.SeekToNearestKeyFrameByTime(c.first);
        EXPECT_EQ(CurrentTime(r), c.second) << c.first;
    }
    r.SeekToFrame(-5);
    EXPECT_EQ(r.GetCurrentFrameNumber(), 0);
    r.SeekToFrame(100);
    EXPECT_EQ(r.GetCurrentFrameNumber(), 25);
    r.SeekToNearestKeyFrame(3);
    EXPECT_EQ(r.GetCurrentFrameNumber(), 0);

    std::vector<unsigned char> buffer(64);
    local_arc::DataFrameStream s{buffer.data(), 64, 0};
    local_arc::DataFrame f{&s, 1, false, 0, 0};
    r.SeekToFrame(25);
    ASSERT_TRUE(r.ReadNextFrame(&f));
    EXPECT_TRUE(f.isKey);
    buffer.assign(64, 0xEE);
    EXPECT_FALSE(r.ReadNextFrame(&f));
    EXPECT_EQ(buffer[0], 0xEE);
}

TEST(FragmentReader, GivenALegacyFragment_WhenRead_ThenFramesGetAVideoHeaderAndThereIsNoMetaInfo) {
    ReaderFixture fx;
    FragmentBuilder b(*fx.fm, 3, true);
    b.Frame(10, true, "abc").Frame(50, false, "de");
    b.Write();
    VideoFragmentReader r(fx.fm, b.Row(10));
    EXPECT_TRUE(r.IsLegacyFormat());
    std::vector<unsigned char> buffer(16);
    local_arc::DataFrameStream s{buffer.data(), 16, 0};
    local_arc::DataFrame f{&s, 1, false, 0, 0};
    ASSERT_TRUE(r.ReadNextFrame(&f));
    const uint32_t header[2] = {0, 3};
    EXPECT_EQ(std::memcmp(buffer.data(), header, 8), 0);
    EXPECT_EQ(std::string(buffer.begin() + 8, buffer.begin() + 11), "abc");
    std::string text;
    EXPECT_FALSE(r.GetMetaInfo(text));
}

TEST(FragmentReader, GivenDamagedFragments_WhenOpenedOrRead_ThenReadErrorsAreRaised) {
    ReaderFixture fx;
    FragmentBuilder empty(*fx.fm, 10);
    empty.Write();
    EXPECT_THROW(VideoFragmentReader(fx.fm, 10LL), ReadVideoFragmentError);

    FragmentBuilder notKey(*fx.fm, 11);
    notKey.Frame(0, false);
    notKey.Write();
    EXPECT_THROW(VideoFragmentReader(fx.fm, notKey.Row(1)), ReadVideoFragmentError);

    FragmentBuilder shortIndex(*fx.fm, 12);
    shortIndex.Frame(0, true);
    shortIndex.Write();
    auto row = shortIndex.Row(1);
    row.frameCount = 5;
    EXPECT_THROW(VideoFragmentReader(fx.fm, row), ReadVideoFragmentError);

    FragmentBuilder outside(*fx.fm, 13);
    outside.Frame(0, true).Beyond(40);
    outside.Write();
    VideoFragmentReader r(fx.fm, outside.Row(1));
    std::vector<unsigned char> buffer(200);
    local_arc::DataFrameStream s{buffer.data(), 200, 0};
    local_arc::DataFrame f{&s, 1, false, 0, 0};
    EXPECT_TRUE(r.ReadNextFrame(&f));
    EXPECT_THROW(r.ReadNextFrame(&f), ReadVideoFragmentError);
    EXPECT_EQ(r.GetCurrentFrameNumber(), 1);

    // Without a meta-info record the row cannot be rebuilt: id -1.
    VideoFragmentReader byId(fx.fm, 13LL);
    local_arc::DatabaseManager::Record info;
    byId.GetVideoFragmentInfo(&info);
    EXPECT_EQ(info.id, -1);
    EXPECT_EQ(info.fragmentSize, static_cast<int64_t>(outside.data.size() + 48));
}
