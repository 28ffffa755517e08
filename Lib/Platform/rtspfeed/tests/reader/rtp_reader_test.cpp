// The RTP reader from outside: a camera of our own on loopback sends a
// clip's packets, over the connection or UDP, as real networks and cameras
// (and some that no camera should) send them; the library plays it, and
// what it hands on and counts is held to what the camera sent.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "rtp_camera.h"

namespace {

using namespace rtpcam;

const char kMissing[] = "packets of the camera's video are missing";
const char kStartLost[] = "a NAL unit of it lacks its first packet";
const char kEndLost[] = "a NAL unit of it lacks its last packet";
const char kStartCode[] = "a NAL unit of it holds a start code (00 00 01)";
const char kBadHeader[] = "a NAL unit header of it says temporal id 0";
const char kOtherLayer[] = "an H.265 NAL unit of a layer above the base";
const char kPictureAgain[] = "the camera sent its picture again, with the same RTP time";

// Sequence numbers in the order the packets now stand, from the first's.
void Renumber(std::vector<Packet>& packets) {
    const uint16_t first = uint16_t(packets[0].bytes[2] << 8 | packets[0].bytes[3]);
    for (size_t i = 0; i < packets.size(); ++i) {
        packets[i].bytes[2] = uint8_t((first + i) >> 8);
        packets[i].bytes[3] = uint8_t(first + i);
    }
}
uint8_t* Payload(Packet& p) { return p.bytes.data() + 12; }
// The first picture from `from` on that the packetizer sent in more than `least` packets.
int PictureOfPackets(const std::vector<Packet>& packets, int from, size_t least) {
    for (int i = from;; ++i)
        if (PacketsOf(packets, i).size() > least) return i;
}

struct Case {
    const char* name;
    VideoCodec codec;
    bool udp;
    std::vector<std::string> encoder;  // more encoder options
    // Changes the clip (the pictures the viewer must get) and the packets
    // (what the camera sends); the pictures it must not get, and why.
    std::function<void(Clip& clip, std::vector<Packet>& packets, std::set<int>* lost)> change;
    std::map<std::string, unsigned> dropped;
    std::map<std::string, unsigned> skipped;  // at least these
    Schedule schedule;
    bool slow = false;  // a picture at a time, each awaited before the next goes
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RtpReaderTest : public ::testing::TestWithParam<Case> {};

TEST_P(RtpReaderTest, GivenWhatTheCameraSends_ThenEveryPictureComesWholeAndOnceOrIsCountedWithItsCause) {
    const Case& c = GetParam();
    Clip clip = EncodeClip(c.codec, 50, 25, c.encoder);
    ASSERT_EQ(clip.pictures.size(), 50u);
    const Clip sent = clip;  // the SDP's sets
    std::vector<Packet> packets = Packetize(clip);
    std::set<int> lost;
    if (c.change) c.change(clip, packets, &lost);
    RtspCamera camera(sent.codec, FmtpOf(sent), c.udp);
    Viewer viewer(camera.Url(), c.udp);
    ASSERT_TRUE(camera.WaitForPlay());
    const std::string last = AnnexB(clip.pictures.back());
    if (c.slow) {
        // Each picture is handed on before the camera sends the next.
        for (int i = 0; i < 3; ++i) {
            std::vector<Bytes> one;
            for (const Packet& p : packets)
                if (p.picture == i) one.push_back(p.bytes);
            camera.Send(one, c.schedule);
            EXPECT_TRUE(viewer.WaitForFrame(AnnexB(clip.pictures[size_t(i)]), std::chrono::milliseconds(1500)))
                << "picture " << i << " waits for the next";
        }
        std::vector<Bytes> rest;
        for (const Packet& p : packets)
            if (p.picture >= 3) rest.push_back(p.bytes);
        camera.Send(rest, c.schedule);
    } else {
        std::vector<Bytes> all;
        for (const Packet& p : packets) all.push_back(p.bytes);
        camera.Send(all, c.schedule);
    }
    ASSERT_TRUE(viewer.WaitForFrame(last)) << "the last picture never came";
    const std::vector<Viewer::Frame> frames = viewer.Frames();
    std::vector<std::string> want, got;
    for (size_t i = 0; i < clip.pictures.size(); ++i)
        if (!lost.count(int(i))) want.push_back(AnnexB(clip.pictures[i]));
    for (const Viewer::Frame& f : frames) got.push_back(f.bytes);
    EXPECT_EQ(got.size(), want.size());
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        EXPECT_TRUE(got[i] == want[i]) << "handed on " << i << " is not the camera's (" << got[i].size() << " bytes, "
                                       << want[i].size() << " sent)";
    EXPECT_EQ(viewer.Dropped(), c.dropped);
    // The ledger: every picture the camera sent is handed on or dropped, once.
    EXPECT_EQ(frames.size() + viewer.DroppedTotal(), clip.pictures.size());
    const std::map<std::string, unsigned> skipped = viewer.Skipped();
    for (const auto& s : c.skipped) {
        const auto at = skipped.find(s.first);
        EXPECT_TRUE(at != skipped.end() && at->second >= s.second) << "skipped: " << s.first;
    }
}

Schedule Paced() {
    Schedule s;
    s.pauseChance = 0.5;
    s.maxPauseMs = 8;
    return s;
}

const Case kCases[] = {
    // 1: a real camera paces a key frame's packets over several
    // milliseconds: the reader catches it part-way, which is no end.
    {"1_a_UDP_camera_paces_its_packets", VideoCodec::kH264, true, {}, nullptr, {}, {}, Paced()},
    {"1_a_UDP_camera_paces_pictures_of_four_slices", VideoCodec::kH264, true, {"-x264-params", "slices=4"}, nullptr,
     {}, {}, Paced()},
    {"1_the_same_over_TCP", VideoCodec::kH264, false, {}, nullptr, {}, {}, Paced()},
    // 2: datagrams that swap places lose nothing.
    {"2_datagrams_swap_places",
     VideoCodec::kH264,
     true,
     {},
     [](Clip&, std::vector<Packet>& packets, std::set<int>*) {
         for (size_t i = 3; i + 1 < packets.size(); i += 7) std::swap(packets[i].bytes, packets[i + 1].bytes);
     },
     {},
     {},
     Schedule()},
    // 4: a slow camera's pictures each come when they are whole, not when
    // the next one does; one it sends twice with one RTP time counts once.
    {"4_a_slow_camera_over_UDP", VideoCodec::kH264, true, {}, nullptr, {}, {}, Schedule(), true},
    {"4_a_slow_camera_over_TCP_that_sends_its_first_picture_twice",
     VideoCodec::kH264,
     false,
     {},
     [](Clip&, std::vector<Packet>& packets, std::set<int>*) {
         const std::vector<size_t> first = PacketsOf(packets, 0);
         std::vector<Packet> again(packets.begin() + long(first.front()), packets.begin() + long(first.back()) + 1);
         packets.insert(packets.begin() + long(first.back()) + 1, again.begin(), again.end());
         Renumber(packets);
     },
     {},
     {{kPictureAgain, 1}},
     Schedule(),
     true},
    // 6: a picture whose last packet (a whole slice) was lost is dropped,
    // once, and nothing else is counted; a sequence jump of +30,000 with
    // nothing missing loses nothing.
    {"6_the_last_slice_lost_and_a_sequence_jump",
     VideoCodec::kH264,
     false,
     {"-x264-params", "slices=2"},
     [](Clip& clip, std::vector<Packet>& packets, std::set<int>* lost) {
         packets = Packetize(clip, 1000, 90000, 1200, false);
         // A picture of two packets at least whose last is a slice of its own.
         int p = 10;
         while (p < 30 &&
                (PacketsOf(packets, p).size() < 2 || (Payload(packets[PacketsOf(packets, p).back()])[0] & 0x1f) != 1))
             ++p;
         ASSERT_LT(p, 30);
         const size_t end = PacketsOf(packets, p).back();
         packets.erase(packets.begin() + long(end));
         lost->insert(p);
         for (size_t i = PacketsOf(packets, 30).front(); i < packets.size(); ++i) {
             const uint16_t seq = uint16_t((packets[i].bytes[2] << 8 | packets[i].bytes[3]) + 30000);
             packets[i].bytes[2] = uint8_t(seq >> 8);
             packets[i].bytes[3] = uint8_t(seq);
         }
     },
     {{kMissing, 1}},
     {},
     Schedule()},
    // A unit's first fragment lost within a picture, and more than the
    // reorder window after it: the packet that lets the held ones go
    // follows them, within a picture that is whole.
    {"a_loss_the_reorder_window_outlasts",
     VideoCodec::kH264,
     false,
     {},
     [](Clip& clip, std::vector<Packet>& packets, std::set<int>* lost) {
         packets = Packetize(clip, 1000, 90000, 30);
         const auto inner = [&](size_t i) { return i > 0 && packets[i].picture == packets[i - 1].picture; };
         const auto fragmentStart = [&](size_t i) {
             return (Payload(packets[i])[0] & 0x1f) == 28 && (Payload(packets[i])[1] & 0x80) != 0;
         };
         size_t e = 1;
         while (e + 128 < packets.size() && !(inner(e) && fragmentStart(e) && inner(e + 128))) ++e;
         ASSERT_LT(e + 128, packets.size());
         lost->insert(packets[e].picture);
         packets.erase(packets.begin() + long(e));
     },
     {{kStartLost, 1}},
     {},
     Schedule()},
    // 7: an FU-A that never ends, then another unit of the picture: the
    // picture is cut, not kept as whole.
    {"7_a_fragmented_unit_cut_by_another",
     VideoCodec::kH264,
     false,
     {},
     [](Clip&, std::vector<Packet>& packets, std::set<int>* lost) {
         const int p = PictureOfPackets(packets, 25, 2);
         const size_t end = PacketsOf(packets, p).back();
         ASSERT_EQ(Payload(packets[end])[0] & 0x1f, 28);
         // Its last fragment becomes an SEI of its own, with the marker.
         packets[end].bytes.resize(12);
         packets[end].bytes.insert(packets[end].bytes.end(), {0x06, 0x05, 0x01, 0x00, 0x80});
         packets[end].bytes[1] |= 0x80;
         lost->insert(p);
     },
     {{kEndLost, 1}},
     {},
     Schedule()},
    // 8: the marker bit on every packet ends no picture before its slices.
    {"8_the_marker_on_every_packet",
     VideoCodec::kH264,
     false,
     {},
     [](Clip&, std::vector<Packet>& packets, std::set<int>*) {
         for (Packet& p : packets) p.bytes[1] |= 0x80;
     },
     {},
     {},
     Schedule()},
    // 9: a unit that holds 00 00 01 (an SEI without emulation prevention)
    // would be cut in two by anyone who reads the picture: it is dropped.
    {"9_a_unit_that_holds_a_start_code",
     VideoCodec::kH264,
     false,
     {},
     [](Clip& clip, std::vector<Packet>& packets, std::set<int>* lost) {
         const Bytes sei = {0x06, 0x05, 0x08, 0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x00, 0x21, 0x80};
         clip.pictures[5].insert(clip.pictures[5].begin(), sei);
         packets = Packetize(clip);
         lost->insert(5);
     },
     {{kStartCode, 1}},
     {},
     Schedule()},
    // 10: H.265 units of layer 5 are left out and counted; fragments whose
    // header says temporal id 0 drop their picture.
    {"10_H265_units_of_another_layer_and_temporal_id_0",
     VideoCodec::kH265,
     false,
     {},
     [](Clip& clip, std::vector<Packet>& packets, std::set<int>* lost) {
         // Picture 5 gets a copy of its slice as layer 5, sent after it.
         const size_t end = PacketsOf(packets, 5).back();
         Bytes layer = clip.pictures[5].back();
         layer[0] = uint8_t((layer[0] & 0xfe) | 0x00);
         layer[1] = uint8_t((5 << 3) | (layer[1] & 0x07));
         Packet extra = packets[end];
         extra.bytes.resize(12);
         extra.bytes.insert(extra.bytes.end(), layer.begin(), layer.end());
         packets[end].bytes[1] &= 0x7f;
         packets.insert(packets.begin() + long(end) + 1, extra);
         // The key frame in the middle: its fragments say temporal id 0.
         const int p = PictureOfPackets(packets, 25, 2);
         for (size_t i : PacketsOf(packets, p))
             if (((Payload(packets[i])[0] >> 1) & 0x3f) == 49) Payload(packets[i])[1] &= 0xf8;
         lost->insert(p);
         Renumber(packets);
     },
     {{kBadHeader, 1}},
     {{kOtherLayer, 1}},
     Schedule()},
};

INSTANTIATE_TEST_SUITE_P(Cases, RtpReaderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RtpReaderUdp, GivenACameraThatFloodsDatagramsWithoutMarkers_ThenTheSessionIsStillKeptAlive) {
    // Over UDP the reader lingers while a picture is open, to take its
    // datagrams in one batch: a camera whose pictures never end (no marker)
    // and whose datagrams never pause for long has it lingering all the
    // time, and its session must still be kept alive (every second here).
    RtspCamera camera(VideoCodec::kH264, "packetization-mode=1", true);
    camera.SetSessionTimeout(2);
    Viewer viewer(camera.Url(), true);
    ASSERT_TRUE(camera.WaitForPlay());
    camera.Flood(Bytes(200, 0x41), 3.5);  // a P slice's header byte, again and again
    EXPECT_GE(camera.KeepAlives(), 2);
}

}  // namespace
