#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "interleaved.h"
#include "interleaved_session.h"
#include "rtcp.h"

namespace {

std::string Packet(int channel, const std::string& payload) {
    std::string s = "$";
    s += char(channel);
    s += char(payload.size() >> 8);
    s += char(payload.size() & 0xff);
    return s + payload;
}

// One read of bytes into the buffer.
void Put(rtspfeed::InterleavedBuffer& b, const std::string& bytes) {
    size_t n = 0;
    uint8_t* at = b.Space(&n);
    ASSERT_GE(n, bytes.size());
    std::copy(bytes.begin(), bytes.end(), at);
    b.Filled(bytes.size());
}

// What the buffer hands out, as text: "<channel>:<payload>" or "M:<message>".
std::vector<std::string> Drain(rtspfeed::InterleavedBuffer& b, bool* bad) {
    std::vector<std::string> out;
    for (;;) {
        const rtspfeed::InterleavedBuffer::Item it = b.Next();
        if (it.kind == rtspfeed::InterleavedBuffer::kNone) return out;
        if (it.kind == rtspfeed::InterleavedBuffer::kBad) {
            *bad = true;
            return out;
        }
        const std::string bytes(reinterpret_cast<const char*>(it.data), it.size);
        out.push_back(it.kind == rtspfeed::InterleavedBuffer::kPacket ? std::to_string(it.channel) + ":" + bytes
                                                                       : "M:" + bytes);
    }
}

TEST(InterleavedBufferTest, HandsOutEveryCompleteItemWhateverTheReadsCut) {
    const std::string big(3000, 'x');  // more than one read of the smaller sizes
    const std::string reply = "RTSP/1.0 200 OK\r\nCSeq: 7\r\ncontent-LENGTH:  5\r\n\r\nhello";
    const std::string stream = Packet(0, "abc") + reply + "\r\n" + Packet(1, big) + "RTSP/1.0 200 OK\r\nCSeq: 8\n\n" +
                               Packet(2, std::string("\0$R", 3));
    const std::vector<std::string> expected = {"0:abc", "M:" + reply, "1:" + big, "M:RTSP/1.0 200 OK\r\nCSeq: 8\n\n",
                                               "2:" + std::string("\0$R", 3)};
    for (size_t chunk : {size_t(1), size_t(3), size_t(1400), stream.size()}) {
        rtspfeed::InterleavedBuffer b(8192);
        std::vector<std::string> got;
        bool bad = false;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            const size_t n = std::min(chunk, stream.size() - at);
            size_t room = 0;
            uint8_t* space = b.Space(&room);
            ASSERT_GE(room, n);
            std::copy(stream.data() + at, stream.data() + at + n, space);
            b.Filled(n);
            const std::vector<std::string> items = Drain(b, &bad);
            got.insert(got.end(), items.begin(), items.end());
        }
        EXPECT_FALSE(bad);
        EXPECT_EQ(got, expected) << "reads of " << chunk;
        EXPECT_EQ(b.Held(), 0u);
    }
}

TEST(InterleavedBufferTest, AMessageThatCannotFitIsBad) {
    for (const std::string& text : {std::string("RTSP/1.0 200 OK\r\nX: ") + std::string(3000, 'a'),
                                    std::string("RTSP/1.0 200 OK\r\nContent-Length: 99999\r\n\r\n")}) {
        rtspfeed::InterleavedBuffer b(4096);
        size_t room = 0;
        std::copy(text.begin(), text.end(), b.Space(&room));
        b.Filled(text.size());
        bool bad = false;
        EXPECT_TRUE(Drain(b, &bad).empty());
        EXPECT_TRUE(bad) << text.substr(0, 40);
    }
}

// An RTCP packet of `type` with `words` 32-bit words after its header, each
// byte the type's last digit (so that what is left shows which stayed).
std::string Rtcp(int type, int words) {
    std::string p = {char(0x80), char(type), char(words >> 8), char(words & 0xff)};
    return p + std::string(size_t(4 * words), char('0' + type % 10));
}

// A BYE (RFC 3550 6.6) of the sources `ssrcs`, with a reason when given.
std::string Bye(const std::vector<uint32_t>& ssrcs, const std::string& reason = {}) {
    std::string body;
    for (uint32_t s : ssrcs) body += {char(s >> 24), char(s >> 16), char(s >> 8), char(s)};
    if (!reason.empty()) {
        body += char(reason.size());
        body += reason;
        while (body.size() % 4) body += '\0';
    }
    const size_t words = body.size() / 4;
    return std::string{char(0x80 | ssrcs.size()), char(203), char(words >> 8), char(words & 0xff)} + body;
}

const uint32_t kCamera = 0x11223344;

// What is read of compound packets, and what the demuxer gets of them:
// random bytes and broken lengths say nothing (least of all goodbye), a BYE
// counts only when it is whole and names the camera's source.
TEST(RtcpTest, GivenCompoundPackets_ThenOnlyWellFormedOnesAreReadAndOnlyTheCamerasByeEndsIt) {
    const std::string sr = Rtcp(200, 6), rr = Rtcp(201, 7), sdes = Rtcp(202, 3);
    const std::string bye = Bye({kCamera}), otherBye = Bye({0x55667788}), emptyBye = Bye({});
    std::string padded = rr;  // its last word padding, the count in its last byte
    padded[0] = char(0xa0);
    padded.back() = 4;
    std::string version1 = rr;
    version1[0] = char(0x40);
    std::string overPadded = padded;
    overPadded.back() = 40;
    struct Case {
        const char* name;
        std::string packet;
        bool valid, goodbye;
        std::string forDemuxer;  // what is left of a valid one
    } cases[] = {
        {"sender report and SDES", sr + sdes, true, false, sdes},
        {"receiver report and SDES", rr + sdes, true, false, rr + sdes},
        {"the camera's BYE", rr + bye, true, true, rr + bye},
        {"the camera's BYE among others, with a reason", rr + Bye({0x55667788, kCamera}, "off"), true, true,
         rr + Bye({0x55667788, kCamera}, "off")},
        {"another source's BYE", rr + otherBye, true, false, rr},
        {"a BYE naming no source (4 bytes)", emptyBye, true, false, ""},
        {"padding on the last packet", sdes + padded, true, false, sdes + padded},
        {"padding on a packet before the last", padded + sdes, false, false, ""},
        {"more padding than the packet holds", overPadded, false, false, ""},
        {"version 1", version1, false, false, ""},
        {"a payload type outside RTCP's", std::string{char(0x80), char(96), 0, 1, 1, 2, 3, 4}, false, false, ""},
        {"a length past the end", sr + sdes.substr(0, 6), false, false, ""},
        {"a stub", sr.substr(0, 10), false, false, ""},
        {"a BYE whose count runs past its length", std::string{char(0x83), char(203), 0, 1} + bye.substr(4), false,
         false, ""},
        {"a BYE whose reason runs past its length", bye + std::string{char(0x80), char(203), 0, 1, 40, 'a', 'b', 'c'},
         false, false, ""},
        {"nothing", "", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.packet;
        uint8_t* data = reinterpret_cast<uint8_t*>(&bytes[0]);
        const rtspfeed::RtcpFacts facts = rtspfeed::ReadRtcp(data, bytes.size(), true, kCamera);
        EXPECT_EQ(c.valid, facts.valid);
        EXPECT_EQ(c.goodbye, facts.goodbye);
        // Before the camera's first RTP packet no BYE is its.
        EXPECT_FALSE(rtspfeed::ReadRtcp(data, bytes.size(), false, 0).goodbye);
        if (!c.valid) continue;
        const size_t kept = rtspfeed::KeepForDemuxer(data, bytes.size(), true, kCamera);
        EXPECT_EQ(c.forDemuxer, bytes.substr(0, kept));
    }
}

// The demuxer reads no packet under 12 bytes: a camera's lone BYE gets an
// empty reason, where there is room, and still names the camera leaving;
// anything else goes as it is.
TEST(RtcpTest, GivenALoneBye_ThenTheDemuxerGetsItWithAnEmptyReason) {
    const std::string bye = Bye({kCamera}), rr = Rtcp(201, 1);
    const struct {
        const char* name;
        std::string packet;
        size_t room;
        std::string forDemuxer;
    } cases[] = {
        {"a lone BYE", bye, 64, bye.substr(0, 3) + char(2) + bye.substr(4) + std::string(4, '\0')},
        {"a lone BYE without room", bye, 8, bye},
        {"a BYE after a receiver report", rr + bye, 64, rr + bye},
        {"a receiver report alone", rr, 64, rr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.packet;
        bytes.resize(c.room);
        uint8_t* data = reinterpret_cast<uint8_t*>(&bytes[0]);
        const size_t size = rtspfeed::ReadableByDemuxer(data, c.packet.size(), c.room);
        EXPECT_EQ(c.forDemuxer, bytes.substr(0, size));
        EXPECT_EQ(c.packet.find(bye) != std::string::npos, rtspfeed::ReadRtcp(data, size, true, kCamera).goodbye);
    }
}

TEST(SdpMediaTest, ControlsAndTheKeptText) {
    const std::string media =
        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IA,aM4=\r\na=control:track1\r\n"
        "m=application 0 RTP/AVP 107\r\na=control:track2\r\n"
        "m=audio 0 RTP/AVP 8\r\na=control:rtsp://10.0.0.1/cam/track3\r\n"
        "m=audio 0 RTP/AVP 0\r\n";
    struct Case {
        const char* sessionControl;
        const char* base;
        const char* aggregate;
        const char* first;
    } cases[] = {
        {"*", "rtsp://10.0.0.1/cam/", "rtsp://10.0.0.1/cam/", "rtsp://10.0.0.1/cam/track1"},
        {"", "rtsp://10.0.0.1/cam", "rtsp://10.0.0.1/cam", "rtsp://10.0.0.1/cam/track1"},
        // A base with a query: the control follows it, as cameras that send such a base expect.
        {"*", "rtsp://10.0.0.1/cam?ch=1/", "rtsp://10.0.0.1/cam?ch=1/", "rtsp://10.0.0.1/cam?ch=1/track1"},
        {"rtsp://10.0.0.2/live", "rtsp://10.0.0.1/cam/", "rtsp://10.0.0.2/live", "rtsp://10.0.0.2/live/track1"},
    };
    for (const Case& c : cases) {
        std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\n";
        if (*c.sessionControl) sdp += std::string("a=control:") + c.sessionControl + "\r\n";
        std::string kept, aggregate;
        const std::vector<rtspfeed::SdpMedia> found = rtspfeed::ParseSdpMedia(sdp + media, c.base, &kept, &aggregate);
        ASSERT_EQ(found.size(), 2u);  // the second sound is not set up
        EXPECT_EQ(found[0].type, "video");
        EXPECT_EQ(found[0].payload, "96");
        EXPECT_EQ(found[0].control, c.first);
        EXPECT_EQ(found[1].control, "rtsp://10.0.0.1/cam/track3");
        EXPECT_EQ(aggregate, c.aggregate);
        // A medium without a control of its own is the session's.
        const std::vector<rtspfeed::SdpMedia> bare =
            rtspfeed::ParseSdpMedia(sdp + "m=audio 0 RTP/AVP 0\r\n", c.base, nullptr, nullptr);
        ASSERT_EQ(bare.size(), 1u);
        EXPECT_EQ(bare[0].control, c.aggregate);
        EXPECT_EQ(kept.find("application"), std::string::npos);
        EXPECT_NE(kept.find("a=rtpmap:96 H264/90000\r\n"), std::string::npos);
        EXPECT_EQ(found[0].encoding, "H264");
        EXPECT_EQ(found[0].clockRate, 90000);
        EXPECT_EQ(found[0].format, "packetization-mode=1;sprop-parameter-sets=Z0IA,aM4=");
        EXPECT_EQ(found[1].encoding, "");
    }
}

// What PLAY's RTP-Info says of each medium's first packet, as cameras write
// it: absolute URLs or relative ones, in any order, with or without a
// number or a time, or with values that are none.
TEST(PlayInfoTest, GivenRtpInfoAsCamerasWriteIt_ThenEachMediumGetsItsOwnEntry) {
    const std::string video = "rtsp://10.0.0.1/cam/trackID=0", audio = "rtsp://10.0.0.1/cam/trackID=1";
    const struct {
        const char* header;
        const std::string& control;
        bool only;
        int seq;       // -1: none named
        long long time;
    } cases[] = {
        {"url=rtsp://10.0.0.1/cam/trackID=0;seq=1000;rtptime=3600", video, false, 1000, 3600},
        {"url=rtsp://10.0.0.1/cam/trackID=1;seq=7;rtptime=8,url=rtsp://10.0.0.1/cam/trackID=0;seq=9;rtptime=4294967295",
         video, false, 9, 4294967295LL},
        {"url=trackID=0;seq=5;rtptime=6, url=trackID=1;seq=65535;rtptime=0", audio, false, 65535, 0},
        {"url=rtsp://10.0.0.1/cam/trackID=0/;seq=1", video, false, 1, -1},
        {"url=rtsp://10.0.0.1/cam/trackID=0;rtptime=12", video, false, -1, 12},
        // Another URL than any medium's: only for a session of one medium.
        {"url=rtsp://10.0.0.1/cam/stream=0;seq=3;rtptime=4", video, true, 3, 4},
        {"url=rtsp://10.0.0.1/cam/stream=0;seq=3;rtptime=4", video, false, -1, -1},
        {"url=ckID=0;seq=3;rtptime=4", video, false, -1, -1},
        {"url=rtsp://10.0.0.1/cam/trackID=0;seq=65536;rtptime=-1", video, false, -1, -1},
        {"url=rtsp://10.0.0.1/cam/trackID=0;seq=12x;rtptime=4294967296", video, false, -1, -1},
        {"", video, true, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const rtspfeed::SourceSelector::PlayInfo p = rtspfeed::PlayInfoFor(c.header, c.control, c.only);
        EXPECT_EQ(c.seq >= 0, p.seqNamed);
        if (c.seq >= 0) {
            EXPECT_EQ(uint16_t(c.seq), p.seq);
        }
        EXPECT_EQ(c.time >= 0, p.timeNamed);
        if (c.time >= 0) {
            EXPECT_EQ(uint32_t(c.time), p.time);
        }
    }
}

// A description's first video and first sound over RTP are set up, and only
// they reach the demuxer's text; the others, and what lies past the bound of
// media read, are said.
TEST(SdpMediaTest, GivenManyMedia_ThenOnlyTheFirstVideoAndSoundAreSetUpAndTheRestIsSaid) {
    auto video = [](int n) {
        return "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track" + std::to_string(n) + "\r\n";
    };
    const std::string audio = "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:sound\r\n";
    std::string many;
    for (int i = 0; i < 500; ++i) many += video(i);
    struct Case {
        const char* name;
        std::string media;
        std::vector<std::string> controls;
        const char* leftOut;
    } cases[] = {
        {"video and sound", video(0) + audio, {"track0", "sound"}, ""},
        {"a sound before the video", audio + video(0), {"sound", "track0"}, ""},
        {"two of each and data", video(0) + audio + video(1) + "m=application 0 RTP/AVP 107\r\n" + audio,
         {"track0", "sound"}, "1 application medium, 1 audio medium and 1 video medium"},
        {"video over another profile first", "m=video 0 RTP/SAVP 96\r\n" + video(1), {"track1"}, "1 video medium"},
        {"500 video tracks, then sound", many + audio, {"track0"}, "31 video media and more than 32 media unread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string kept, leftOut;
        const std::vector<rtspfeed::SdpMedia> found = rtspfeed::ParseSdpMedia(
            "v=0\r\ns=cam\r\n" + c.media, "rtsp://10.0.0.1/cam/", &kept, nullptr, &leftOut);
        std::vector<std::string> controls;
        for (const rtspfeed::SdpMedia& m : found) controls.push_back(m.control.substr(std::strlen("rtsp://10.0.0.1/cam/")));
        EXPECT_EQ(c.controls, controls);
        EXPECT_EQ(c.leftOut, leftOut);
        size_t sections = 0;
        for (size_t at = kept.find("m="); at != std::string::npos; at = kept.find("m=", at + 1)) ++sections;
        EXPECT_EQ(found.size(), sections) << kept;
    }
}

// Reading ahead: Look walks the items after those handed out without taking
// them, and Rewind hands a packet out again. A picture waiting for its last
// packets stays where it is while reads land behind it, until the room
// behind it runs short; a small tail goes to the front at once.
TEST(InterleavedBufferTest, GivenAHeldTail_ThenLookReadsAheadRewindGivesBackAndTheTailMovesOnlyWhenRoomRunsShort) {
    rtspfeed::InterleavedBuffer b(256 * 1024);
    auto room = [&b] {
        size_t n = 0;
        b.Space(&n);
        return n;
    };
    auto put = [&b](const std::string& bytes) { Put(b, bytes); };
    put(Packet(0, std::string(20000, 'a')) + Packet(1, "rtcp") + Packet(0, "b"));
    const rtspfeed::InterleavedBuffer::Item taken = b.Next();
    ASSERT_EQ(rtspfeed::InterleavedBuffer::kPacket, taken.kind);
    size_t cursor = b.Cursor();
    std::vector<std::string> ahead;
    for (auto it = b.Look(&cursor); it.kind != rtspfeed::InterleavedBuffer::kNone; it = b.Look(&cursor))
        ahead.push_back(std::to_string(it.channel) + ":" + std::string(reinterpret_cast<const char*>(it.data), it.size));
    EXPECT_EQ((std::vector<std::string>{"1:rtcp", "0:b"}), ahead);
    EXPECT_TRUE(taken.fresh);
    b.Rewind(taken);
    // Handed out again, a packet is not fresh (what counts packets counts
    // it once); one only looked at before is.
    const rtspfeed::InterleavedBuffer::Item again = b.Next();
    EXPECT_EQ(taken.data, again.data);
    EXPECT_FALSE(again.fresh);
    const rtspfeed::InterleavedBuffer::Item rtcp = b.Next();
    EXPECT_EQ(1, rtcp.channel);
    EXPECT_TRUE(rtcp.fresh);
    b.Rewind(rtcp);
    EXPECT_FALSE(b.Next().fresh);
    EXPECT_EQ(0, b.Next().channel);
    EXPECT_EQ(0u, b.Held());

    // 10 kB of a 30 kB packet: it waits in place while reads go on behind it.
    const std::string big = Packet(0, std::string(30000, 'p'));
    put(Packet(0, "c") + big.substr(0, 10004));
    const rtspfeed::InterleavedBuffer::Item next = b.Next();
    EXPECT_EQ(0, next.channel);
    EXPECT_TRUE(next.fresh);
    EXPECT_EQ(rtspfeed::InterleavedBuffer::kNone, b.Next().kind);
    const size_t before = room();
    EXPECT_EQ(before, room());
    put(big.substr(10004, 10000));
    EXPECT_EQ(before - 10000, room());
    // Once the room behind it runs short, it goes to the front.
    while (room() >= 64 * 1024) put(std::string(16 * 1024, 'x'));
    EXPECT_EQ(256u * 1024 - b.Held(), room());
    // A small tail goes to the front at once.
    b.Clear();
    put(Packet(0, "d") + big.substr(0, 100));
    EXPECT_EQ(0, b.Next().channel);
    EXPECT_EQ(rtspfeed::InterleavedBuffer::kNone, b.Next().kind);
    EXPECT_EQ(256u * 1024 - 100, room());
    // Filled to its very end, a partial packet last: once the whole ones
    // are taken, the room is behind it, never none.
    b.Clear();
    std::string full;
    for (size_t fill = 256 * 1024 - 20000; fill > 0;) {
        const size_t n = std::min<size_t>(fill - 4, 60000);
        full += Packet(0, std::string(n, 'q'));
        fill -= 4 + n;
    }
    put(full + big.substr(0, 20000));
    while (b.Next().kind == rtspfeed::InterleavedBuffer::kPacket) {
    }
    EXPECT_EQ(20000u, b.Held());
    EXPECT_EQ(256u * 1024 - 20000, room());
}

}  // namespace

namespace {

TEST(InterleavedBufferTest, GivenRoomGrownForALargePicture_ThenItGoesBackOnceTheHeldBytesFitAndTheTailIsKept) {
    rtspfeed::InterleavedBuffer b(8192);
    auto put = [&b](const std::string& bytes) { Put(b, bytes); };
    // A packet larger than the buffer fills it, the room grows (as the
    // session grows it), the rest comes with the next one's head.
    const std::string large = Packet(0, std::string(40000, 'k'));
    const std::string next = Packet(1, std::string(300, 'n'));
    put(large.substr(0, 8000));
    b.Grow(64 * 1024);
    put(large.substr(8000) + next.substr(0, 100));
    ASSERT_EQ(0, b.Next().channel);
    EXPECT_EQ(rtspfeed::InterleavedBuffer::kNone, b.Next().kind);
    EXPECT_EQ(64u * 1024, b.Capacity());
    // The next read finds the buffer at its first size, the tail at its front.
    put(next.substr(100));
    EXPECT_EQ(8192u, b.Capacity());
    const rtspfeed::InterleavedBuffer::Item it = b.Next();
    ASSERT_EQ(1, it.channel);
    EXPECT_EQ(std::string(300, 'n'), std::string(reinterpret_cast<const char*>(it.data), it.size));
    // A large packet's first part, above half the first size, keeps the
    // grown room; the most it has grown to is known for the next one.
    put(large.substr(0, 5000));
    b.Grow(64 * 1024);
    EXPECT_EQ(rtspfeed::InterleavedBuffer::kNone, b.Next().kind);
    put(large.substr(5000, 1000));
    EXPECT_EQ(64u * 1024, b.Capacity());
    EXPECT_EQ(64u * 1024, b.Peak());
}

}  // namespace
