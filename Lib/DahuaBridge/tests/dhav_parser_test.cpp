// The DHAV parser and its frame timing, on packets built here and on a file
// the device simulator makes from ffmpeg's H.264 (which ffprobe reads too).
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "dahua_bridge/dhav_parser.h"

namespace {

using binary_sdk::MediaData;

struct DhavItem {
    int type;
    bool key;
    std::string bytes;
    long long time;
    binary_sdk::AvSettings settings;
};

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char((v >> (8 * i)) & 0xFF);
    return s;
}

// One packet: type, second word, stamp, sub-headers, payload.
std::string Packet(uint8_t type, uint32_t second, uint16_t stamp, const std::string& ext, const std::string& payload,
                   const char* trailer = "dhav", int lengthDelta = 0) {
    const uint32_t length = uint32_t(24 + ext.size() + payload.size() + 8);
    std::string p = "DHAV";
    p += char(type);
    p += std::string(3, '\0');
    p += Le32(7);
    p += Le32(length);
    p += Le32(second);
    p += char(stamp & 0xFF);
    p += char(stamp >> 8);
    p += char(ext.size());
    p += '\0';
    p += ext + payload + trailer + Le32(uint32_t(int(length) + lengthDelta));
    return p;
}

std::string VideoExt(int w, int h, int codec, int fps) {
    return std::string{char(0x80), 0, char(w / 8), char(h / 8), char(0x81), 0, char(codec), char(fps)};
}

struct Collector {
    std::vector<DhavItem> items;
    dahua_sdk::OnMediaDataCb Callback() {
        return [this](const MediaData& m) {
            items.push_back(DhavItem{m.type, m.key, m.data ? std::string(reinterpret_cast<const char*>(m.data), m.size)
                                                           : std::string(),
                                     m.time, m.settings});
        };
    }
};

std::vector<DhavItem> ParseInChunks(const std::string& stream, const std::vector<size_t>& cuts, int flags = 0) {
    Collector c;
    dahua_sdk::DhavParser parser(c.Callback(), 1700000000000LL, flags);
    size_t from = 0;
    for (size_t cut : cuts) {
        parser.Parse(reinterpret_cast<const unsigned char*>(stream.data()) + from, unsigned(cut - from));
        from = cut;
    }
    parser.Parse(reinterpret_cast<const unsigned char*>(stream.data()) + from, unsigned(stream.size() - from));
    return c.items;
}

std::string ThreePackets() {
    return Packet(0xFD, 100, 1000, VideoExt(320, 240, 8, 25), "key-frame-bytes") +
           Packet(0xFC, 100, 1040, "", "p-frame-one") + Packet(0xFC, 100, 1080, "", "p-frame-two");
}

TEST(DhavParser, CutsAtEveryOffsetGiveTheSameItems) {
    const std::string stream = "junk" + ThreePackets() + "DHA";
    const std::vector<DhavItem> whole = ParseInChunks(stream, {});
    ASSERT_EQ(3u, whole.size());
    EXPECT_EQ("key-frame-bytes", whole[0].bytes);
    EXPECT_TRUE(whole[0].key);
    EXPECT_EQ(320, whole[0].settings.width);
    EXPECT_EQ(8, whole[0].settings.videoCodec);
    EXPECT_EQ(-1, whole[1].settings.videoCodec);  // settings never carry over
    for (size_t a = 1; a < stream.size(); ++a)
        for (size_t b : {a, std::min(stream.size(), a + 1), std::min(stream.size(), a + 29)}) {
            const std::vector<DhavItem> cut = ParseInChunks(stream, a == b ? std::vector<size_t>{a} : std::vector<size_t>{a, b});
            ASSERT_EQ(whole.size(), cut.size()) << a << "," << b;
            for (size_t i = 0; i < whole.size(); ++i) {
                EXPECT_EQ(whole[i].bytes, cut[i].bytes) << a << "," << b;
                EXPECT_EQ(whole[i].time, cut[i].time) << a << "," << b;
            }
        }
}

TEST(DhavParser, WholePacketsPointIntoTheInputAndPassThroughGivesTheBuffers) {
    const std::string stream = ThreePackets();
    std::vector<const uint8_t*> pointers;
    dahua_sdk::DhavParser parser([&](const MediaData& m) { pointers.push_back(m.data); }, 0, 0);
    parser.Parse(reinterpret_cast<const unsigned char*>(stream.data()), unsigned(stream.size()));
    ASSERT_EQ(3u, pointers.size());
    for (const uint8_t* p : pointers) {
        EXPECT_GE(p, reinterpret_cast<const uint8_t*>(stream.data()));
        EXPECT_LT(p, reinterpret_cast<const uint8_t*>(stream.data()) + stream.size());
    }
    EXPECT_TRUE(parser.GetInternalBuffer().empty());

    const std::vector<DhavItem> raw = ParseInChunks(stream, {10}, dahua_sdk::DhavParser::kPassThrough);
    ASSERT_EQ(2u, raw.size());
    EXPECT_EQ(MediaData::kRaw, raw[0].type);
    EXPECT_EQ(stream.substr(0, 10), raw[0].bytes);
    EXPECT_EQ(stream.substr(10), raw[1].bytes);
}

TEST(DhavParser, ResynchronisesAfterBadPackets) {
    const std::string good = Packet(0xFC, 100, 1000, "", "after");
    const std::string shortLength = "DHAV" + std::string{char(0xFC), 0, 0, 0} + Le32(1) + Le32(12) + std::string(12, 'x');
    const std::string hugeLength =
        "DHAV" + std::string{char(0xFC), 0, 0, 0} + Le32(1) + Le32(0x7FFFFFFF) + std::string(12, 'x');
    const struct {
        const char* name;
        std::string bad;
    } cases[] = {
        {"trailer DHAV", Packet(0xFC, 100, 1000, "", "bad", "DHAV")},
        {"trailer length", Packet(0xFC, 100, 1000, "", "bad", "dhav", 1)},
        {"short length", shortLength},
        {"huge length", hugeLength},
        {"extension past the body", Packet(0xFC, 100, 1000, std::string(40, char(0x88)), "").substr(0, 60)},
        {"empty payload", Packet(0xFC, 100, 1000, "", "")},
        {"unlisted type", Packet(0xF1, 100, 1000, "", "x")},
        {"broken magic DDHAV", "D" + Packet(0xFC, 100, 1000, "", "x").substr(0, 1)},
    };
    for (const auto& c : cases) {
        const std::string stream = c.bad + good;
        for (size_t cut : {size_t(0), size_t(3), size_t(23), c.bad.size(), c.bad.size() + 9}) {
            const std::vector<DhavItem> items =
                ParseInChunks(stream, cut == 0 ? std::vector<size_t>{} : std::vector<size_t>{std::min(cut, stream.size())});
            ASSERT_EQ(1u, items.size()) << c.name << " cut " << cut;
            EXPECT_EQ("after", items[0].bytes) << c.name;
        }
    }
    // A packet announced longer than the one that follows is dropped, and
    // the packets inside its span are still found.
    std::string lying = Packet(0xFC, 100, 1000, "", "lie");
    const std::string inner = Packet(0xFC, 100, 1040, "", "inner") + Packet(0xFC, 100, 1080, "", "inner2");
    const uint32_t claimed = uint32_t(lying.size() + inner.size());
    lying.replace(12, 4, Le32(claimed));
    const std::vector<DhavItem> items = ParseInChunks(lying + inner + std::string(64, 'z') + good, {5});
    ASSERT_EQ(3u, items.size());
    EXPECT_EQ("inner", items[0].bytes);
    EXPECT_EQ("inner2", items[1].bytes);
    EXPECT_EQ("after", items[2].bytes);
}

TEST(DhavParser, SubHeadersAudioAndStreamEnd) {
    // 0x83 with 0, 14, 2: one channel, G.711 A-law, 8 bits, 8000 Hz; only the
    // first 0x80 counts; 0x81 with codec byte 4 gives no codec.
    const std::string audioExt{char(0x83), 0, 14, 2};
    const std::string videoExt = std::string{char(0x80), 0, 10, 10, char(0x80), 0, 20, 20, char(0x81), 0, 4, 12};
    const std::string stream = Packet(0xF0, 100, 1000, audioExt, "audio") + Packet(0xFD, 100, 1000, videoExt, "video");
    const std::vector<DhavItem> videoOnly = ParseInChunks(stream, {});
    ASSERT_EQ(1u, videoOnly.size());
    EXPECT_EQ(80, videoOnly[0].settings.width);
    EXPECT_EQ(-1, videoOnly[0].settings.videoCodec);
    EXPECT_EQ(12.0f, videoOnly[0].settings.frameRate);
    const std::vector<DhavItem> both = ParseInChunks(stream, {}, dahua_sdk::DhavParser::kWithAudio);
    ASSERT_EQ(2u, both.size());
    EXPECT_EQ(MediaData::kAudio, both[0].type);
    EXPECT_EQ(1, both[0].settings.channels);
    EXPECT_EQ(101, both[0].settings.audioCodec);
    EXPECT_EQ(8, both[0].settings.bitsPerSample);
    EXPECT_EQ(8000, both[0].settings.sampleRate);

    auto held = std::make_shared<int>(1);
    int ends = 0, frames = 0;
    dahua_sdk::DhavParser parser(
        [held, &ends, &frames](const MediaData& m) { m.type == MediaData::kStreamEnd ? ++ends : ++frames; }, 0,
        dahua_sdk::DhavParser::kPassThrough);
    parser.ProcessStreamEnd();
    EXPECT_EQ(1, ends);
    EXPECT_EQ(1, held.use_count());  // the callback has been released
    parser.Parse(reinterpret_cast<const unsigned char*>(stream.data()), unsigned(stream.size()));
    EXPECT_EQ(0, frames);
}

TEST(DhavParser, FrameCountsMatchFfprobeOnASimulatorFile) {
    kvtest::TempDir dir;
    const std::string file = dir.file("clip.dav");
    ASSERT_EQ(0, kvtest::Run({kvtest::DebianPython(),
                              std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/dahua_sim.py", "--write-dhav",
                              file, "3"}));
    std::string probed;
    ASSERT_EQ(0, kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-f", "dhav", "-count_packets",
                              "-select_streams", "v:0", "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0",
                              file},
                             &probed));
    const std::string data = kvtest::ReadFile(file);
    for (size_t chunk : {size_t(4096), size_t(65536), size_t(7)}) {
        std::vector<size_t> cuts;
        for (size_t at = chunk; at < data.size(); at += chunk) cuts.push_back(at);
        const std::vector<DhavItem> items = ParseInChunks(data, cuts);
        EXPECT_EQ(std::stoi(probed), int(items.size())) << chunk;
        ASSERT_FALSE(items.empty());
        EXPECT_TRUE(items[0].key);
        for (size_t i = 1; i < items.size(); ++i) EXPECT_GT(items[i].time, items[i - 1].time) << i;
    }
}

// ---- timing ----

dahua_sdk::DhavHeader Header(uint32_t second, uint16_t stamp) {
    dahua_sdk::DhavHeader h{};
    h.second = second;
    h.stamp = stamp;
    return h;
}

MediaData Item(MediaData::MediaDataType type, int codec = -1, uint32_t size = 0) {
    MediaData m;
    m.type = type;
    m.settings.audioCodec = codec;
    m.settings.sampleRate = 8000;
    m.settings.bitsPerSample = 16;
    m.size = size;
    return m;
}

TEST(DhavTime, FollowsTheStampsWithinTheDevicesSeconds) {
    const long long noon = 1700006400000LL;  // a whole second
    struct Step {
        uint32_t second;
        uint16_t stamp;
        long long expected;  // offset from the seed second
    };
    const struct {
        const char* name;
        long long start;
        std::vector<Step> steps;
    } cases[] = {
        {"first frame: stamp mod 1000", noon + 700, {{5, 3250, 250}}},
        {"stamps 40120 then 40160", noon, {{5, 40120, 120}, {5, 40160, 160}}},
        {"wrap 65530 to 10", noon, {{5, 65530, 530}, {5, 10, 546}}},
        {"jump of 700 steps 10", noon, {{5, 100, 100}, {5, 800, 110}}},
        {"repeated stamps step 10", noon, {{5, 100, 100}, {5, 100, 110}, {5, 100, 120}}},
        {"no crossing before the word changes", noon, {{5, 980, 980}, {5, 1020, 990}}},
        {"the word changes early", noon, {{5, 400, 400}, {6, 440, 1001}}},
        {"the word changes late", noon, {{5, 990, 990}, {6, 1030, 1030}}},
        {"old second still timed", noon, {{9, 100, 100}, {8, 140, 140}}},
    };
    for (const auto& c : cases) {
        dahua_sdk::DhavParserTimeHelper helper(c.start);
        for (const Step& s : c.steps) {
            const dahua_sdk::DhavHeader h = Header(s.second, s.stamp);
            long long t = 0;
            ASSERT_TRUE(helper.GetTime(&h, Item(MediaData::kVideo), &t)) << c.name;
            EXPECT_EQ(c.start / 1000 * 1000 + s.expected, t) << c.name << " stamp " << s.stamp;
        }
    }
}

// A device whose every frame jumps in time, or goes back a second, gets one
// line of each within the minute.
TEST(DhavTime, GivenEveryFrameOutOfStep_ThenOneLineOfEachKind) {
    kvtest::LogCapture log({"dahua.bridge"});
    dahua_sdk::DhavParserTimeHelper helper(1700006400000LL);
    long long t = 0;
    for (uint32_t i = 0; i < 200; ++i) {
        const dahua_sdk::DhavHeader h = Header(i % 2 ? 5 : 6, uint16_t(i * 600));
        ASSERT_TRUE(helper.GetTime(&h, Item(MediaData::kVideo), &t));
    }
    EXPECT_EQ(1u, log.Count("video: time jump detected"));
    EXPECT_EQ(1u, log.Count("got old frame!"));
}

TEST(DhavTime, AudioRunsAndUnknownRates) {
    const long long t0 = 1700006400000LL;
    dahua_sdk::DhavParserTimeHelper raw(t0);
    const long long expected[] = {0, 20, 40, 60};
    const uint16_t stamps[] = {1000, 1000, 1000, 1060};
    for (int i = 0; i < 4; ++i) {
        const dahua_sdk::DhavHeader h = Header(5, stamps[i]);
        long long t = 0;
        ASSERT_TRUE(raw.GetTime(&h, Item(MediaData::kAudio, 103, 320), &t));
        EXPECT_EQ(t0 + expected[i], t) << i;
    }
    // Compressed audio: a jump of 600 steps 10; equal stamps keep the time.
    dahua_sdk::DhavParserTimeHelper aac(t0);
    long long t = 0;
    dahua_sdk::DhavHeader h = Header(5, 100);
    aac.GetTime(&h, Item(MediaData::kAudio, 3), &t);
    h = Header(5, 700);
    aac.GetTime(&h, Item(MediaData::kAudio, 3), &t);
    EXPECT_EQ(t0 + 110, t);
    aac.GetTime(&h, Item(MediaData::kAudio, 3), &t);
    EXPECT_EQ(t0 + 110, t);
    // An unknown sample rate keeps the last raw frame duration.
    dahua_sdk::DhavParserTimeHelper unknown(t0);
    MediaData known = Item(MediaData::kAudio, 100, 160);
    known.settings.bitsPerSample = 8;
    h = Header(5, 0);
    unknown.GetTime(&h, known, &t);  // 160 bytes at 8000 Hz, 8 bits: 20 ms
    MediaData odd = known;
    odd.settings.sampleRate = 0;
    unknown.GetTime(&h, odd, &t);
    unknown.GetTime(&h, odd, &t);
    EXPECT_EQ(t0 + 40, t);
    // Other items get no time.
    EXPECT_FALSE(unknown.GetTime(&h, Item(MediaData::kRaw), &t));
}

}  // namespace
