#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>
#include <json/json.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "memory_client.h"
#include "pkst/packet.h"
#include "pkst/transport.h"
#include "utils/cancellable_client.h"

using namespace utils::pkst;

TEST(PkstHeader, GivenFields_WhenPacked_ThenLittleEndianWithoutGaps) {
    Header h;
    h.typeId = 0x0102;
    h.flags = 0x0304;
    h.payloadSize = 0x05060708;
    h.timestamp = 0x1112131415161718ull;
    char out[kHeaderSize];
    PackHeader(h, out);
    const unsigned char expected[kHeaderSize] = {0x02, 0x01, 0x04, 0x03, 0x08, 0x07, 0x06, 0x05,
                                                 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
    EXPECT_EQ(0, memcmp(out, expected, kHeaderSize));
}

namespace {
Json::Value Parse(const std::string& text) {
    Json::Value v;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
    return v;
}
}  // namespace

TEST(PkstStreamDescription, GivenDescriptions_WhenSerialized_ThenOnlyCompleteMembersAppear) {
    StreamDesc full;
    full.videoCodec = "h264";
    full.audioCodec = "aac";
    full.sampleFormat = "int16";
    full.channels = 1;
    full.sampleRate = 8000;
    full.eventTypes = {"motion", ""};
    std::string text = SerializeStreamDescription(full, true);
    EXPECT_EQ(text.size() - 1, text.find('\n'));
    Json::Value v = Parse(text);
    EXPECT_EQ("h264", v["video"]["codec"].asString());
    EXPECT_EQ("aac", v["audio"]["codec"].asString());
    EXPECT_EQ("int16", v["audio"]["sample_format"].asString());
    EXPECT_TRUE(v["audio"]["channels"].isUInt());
    EXPECT_EQ(1u, v["audio"]["channels"].asUInt());
    EXPECT_EQ(8000u, v["audio"]["sample_rate"].asUInt());
    ASSERT_EQ(1u, v["events"]["types"].size());
    EXPECT_EQ("motion", v["events"]["types"][0].asString());

    StreamDesc noChannels = full;
    noChannels.channels = 0;
    noChannels.eventTypes = {""};
    v = Parse(SerializeStreamDescription(noChannels, false));
    EXPECT_FALSE(v.isMember("audio"));
    EXPECT_FALSE(v.isMember("events"));
    EXPECT_TRUE(v.isMember("video"));

    EXPECT_EQ("null\n", SerializeStreamDescription(StreamDesc(), true));
}

namespace {

std::string Joined(const kvtest::LogCapture& log) {
    std::string all;
    for (const std::string& l : log.Lines()) all += l + "\n";
    return all;
}

std::string Bytes(const PkstPacket& p) {
    char head[kHeaderSize];
    PackHeader(p.GetHeader(), head);
    return std::string(head, kHeaderSize) + p.GetPayload();
}

}  // namespace

TEST(PkstHeader, GivenTheHeaderOfAKeyFrame_ThenAnIndependentDecoderReadsTheSameFieldsBack) {
    char out[kHeaderSize];
    PackHeader(Header{2, 1, 0, 5}, out);
    EXPECT_EQ(std::string("\x02\x00\x01\x00\x00\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00", 16),
              std::string(out, 16));

    // Python's struct module reads what PackHeader wrote, field by field.
    const Header h{6, 0xfffe, 0x89abcdef, 0x0123456789abcdefull};
    PackHeader(h, out);
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("h.bin"), std::string(out, 16));
    std::string decoded;
    ASSERT_EQ(0, kvtest::Run({kvtest::DebianPython(), "-c",
                              "import struct,sys; print(*struct.unpack('<HHIQ', open(sys.argv[1],'rb').read()))",
                              dir.file("h.bin")},
                             &decoded));
    EXPECT_EQ("6 65534 2309737967 81985529216486895\n", decoded);
    Header back;
    UnpackHeader(out, &back);
    EXPECT_EQ(h.typeId, back.typeId);
    EXPECT_EQ(h.flags, back.flags);
    EXPECT_EQ(h.payloadSize, back.payloadSize);
    EXPECT_EQ(h.timestamp, back.timestamp);
}

TEST(PkstPacket, GivenBuilders_WhenParsedBack_ThenTheSamePacketsComeOut) {
    StreamDesc desc;
    desc.videoCodec = "h264";
    const std::vector<PkstPacket> built = {
        MakeVideoPacket("abc", 3, true, 1000), MakeVideoPacket("de", 2, false, -1), MakeAudioPacket("f", 1, 7),
        MakeEventPacket(kEventMotion, 9), MakePluginRequestPacket("{}\n", 10),
        MakePluginReplyPacket(kPluginFailure, "boom", 11), MakeStreamDescriptionPacket(desc, 12)};
    std::string stream;
    for (const PkstPacket& p : built) stream += Bytes(p);
    EXPECT_EQ(1, built[0].GetFlags());
    EXPECT_EQ(0, built[1].GetFlags());
    EXPECT_EQ(uint64_t(-1), built[1].GetTimestamp());
    EXPECT_EQ(kPluginFailure, built[5].GetFlags());
    EXPECT_EQ("{\"video\":{\"codec\":\"h264\"}}\n", built[6].GetPayload());
    EXPECT_EQ(Header({2, 1, 3, 1000}).payloadSize, MakeVideoHeader(3, true, 1000).payloadSize);
    EXPECT_EQ(3, MakeAudioHeader(0, 0).typeId);

    // From memory, packet after packet; and from a client that hands the
    // bytes over in odd pieces.
    size_t pos = 0;
    MemoryClient client(stream, 5);
    for (const PkstPacket& p : built) {
        PkstPacket fromMemory;
        ASSERT_TRUE(ParseFullPacket(stream.data() + pos, stream.size() - pos, &fromMemory));
        EXPECT_EQ(Bytes(p), Bytes(fromMemory));
        pos += kHeaderSize + p.GetPayloadSize();
        PkstPacket received(kVideoFrame, "old", 3, 0, 0);
        ASSERT_TRUE(RecvPkstPacket(&client, &received, kMaxMediaPayload, -1));
        EXPECT_EQ(Bytes(p), Bytes(received));
    }
    // As a whole block; bytes that make no packet are told.
    std::vector<PkstPacket> all;
    EXPECT_TRUE(ParsePackets(stream, &all));
    ASSERT_EQ(built.size(), all.size());
    EXPECT_EQ(Bytes(built.back()), Bytes(all.back()));
    std::vector<PkstPacket> more;
    EXPECT_FALSE(ParsePackets(stream + "x", &more));
    EXPECT_EQ(built.size(), more.size());
    // And the same bytes go out again.
    MemoryClient out;
    for (const PkstPacket& p : built) ASSERT_TRUE(SendPkstPacket(&out, p, 1000));
    EXPECT_EQ(stream, out.out);
}

TEST(PkstPacket, GivenAccessors_ThenThePayloadSizeFollowsThePayload) {
    PkstPacket p(kVideoFrame, 0, 4, 5);
    EXPECT_EQ(std::string(4, '\0'), p.GetPayload());
    p.SetPayload(nullptr, 5);
    p.SetPayload("x", 0);
    EXPECT_EQ(4u, p.GetPayloadSize());
    p.SetPayloadSize(6);
    EXPECT_EQ(6u, p.GetPayload().size());
    std::string mine = "hello";
    p.SwapPayload(mine);
    EXPECT_EQ(5u, p.GetPayloadSize());
    EXPECT_EQ(std::string(6, '\0'), mine);
    p.AddFlags(1);
    p.SetHeader(Header{3, 0, 2, 1});
    EXPECT_EQ("he", p.GetPayload());
    PkstPacket q;
    swap(p, q);
    EXPECT_EQ(3, q.GetTypeId());
    EXPECT_EQ(nullptr, p.GetMutablePayloadData());
    q.Reset();
    EXPECT_EQ(0, q.GetTypeId());
    EXPECT_EQ(0u, q.GetPayloadSize());
    EXPECT_THROW(MakeEventPacket(kEventNone, 0), std::runtime_error);
    EXPECT_EQ("{\"type\": \"sound\"}", MakeEventPacket(kEventSound, 0).GetPayload());
}

TEST(PkstParse, GivenBadBlocks_ThenNullWithAWarningNamingTheReason) {
    kvtest::LogCapture log;
    const std::string good = Bytes(MakeAudioPacket("12345", 5, 1));
    auto withType = [&](uint16_t type) {
        std::string b = good;
        b[0] = static_cast<char>(type & 0xff);
        b[1] = static_cast<char>(type >> 8);
        return b;
    };
    struct Case {
        std::string block;
        const char* warning;
    } cases[] = {
        {good.substr(0, 15), "not enough bytes in src to parse packet header: 15"},
        {withType(0), "invalid TypeId 0"},
        {withType(7), "invalid TypeId 7"},
        {withType(65535), "invalid TypeId 65535"},
        {good.substr(0, 20), "required: 5, left: 4"},
    };
    for (const Case& c : cases) {
        Header h;
        EXPECT_EQ(nullptr, ParseHeaderExtractPayload(c.block.data(), c.block.size(), &h)) << c.warning;
        EXPECT_TRUE(log.Contains(c.warning)) << c.warning << "\n" << Joined(log);
    }
    EXPECT_EQ(nullptr, ParseHeaderExtractPayload(static_cast<const char*>(nullptr), 100, nullptr));
    // Trailing bytes are ignored.
    PkstPacket p;
    const std::string longer = good + "trailing";
    ASSERT_TRUE(ParseFullPacket(longer.data(), longer.size(), &p));
    EXPECT_EQ("12345", p.GetPayload());
}

TEST(PkstTransport, GivenLimitsAndShortStreams_ThenReceiveRefusesWithoutTouchingThePacket) {
    const std::string atLimit = Bytes(PkstPacket(kVideoFrame, 0, 100, 1));
    {
        MemoryClient c(atLimit);
        PkstPacket p;
        EXPECT_TRUE(RecvPkstPacket(&c, &p, 100, -1));
        EXPECT_EQ(100u, p.GetPayloadSize());
    }
    {
        kvtest::LogCapture log;
        MemoryClient c(atLimit);
        PkstPacket p;
        EXPECT_FALSE(RecvPkstPacket(&c, &p, 99, -1));
        EXPECT_TRUE(log.Contains("Not reading payload, size too large:100, limit: 99")) << Joined(log);
        EXPECT_EQ(100u, c.Left()) << "the payload stays unread";
    }
    {
        MemoryClient c(atLimit.substr(0, 50));
        PkstPacket p(kAudioFrame, "keep", 4, 0, 3);
        EXPECT_FALSE(RecvPkstPacket(&c, &p, 1000, -1));
        EXPECT_EQ("keep", p.GetPayload());
        EXPECT_EQ(kAudioFrame, p.GetTypeId());
    }
    {
        kvtest::LogCapture log;
        MemoryClient c(atLimit.substr(0, 9));
        PkstPacket p;
        EXPECT_FALSE(RecvPkstPacket(&c, &p, 1000, -1));
        EXPECT_TRUE(log.Contains("Failed to read PkstPacket header, only 9 bytes have been received")) << Joined(log);
    }
    {
        MemoryClient c(Bytes(PkstPacket(kEvent, 0, 0, 4)));
        PkstPacket p(kAudioFrame, "x", 1, 0, 3);
        EXPECT_TRUE(RecvPkstPacket(&c, &p, 0, -1));
        EXPECT_EQ(kEvent, p.GetTypeId());
        EXPECT_EQ(0u, p.GetPayloadSize());
    }
    // The buffer form: a small buffer leaves the payload unread.
    {
        MemoryClient c(atLimit);
        Header h;
        char buffer[100];
        EXPECT_FALSE(RecvPkstPacket(&c, &h, buffer, 99, -1));
        EXPECT_EQ(100u, c.Left());
        EXPECT_FALSE(RecvPkstPacket(&c, nullptr, buffer, 100, -1));
    }
    {
        MemoryClient c(atLimit + atLimit);
        Header h;
        char buffer[100];
        EXPECT_TRUE(RecvPkstPacket(&c, &h, buffer, 100, -1));
        EXPECT_EQ(100u, h.payloadSize);
        EXPECT_TRUE(RecvPkstPacket(&c, &h, nullptr, 0, -1));
        EXPECT_EQ(100u, c.Left());
    }
    // Sending: a header with a payload size but no payload sends the header.
    MemoryClient out;
    EXPECT_TRUE(SendPkstPacket(&out, Header{2, 0, 100, 0}, nullptr, -1));
    EXPECT_EQ(16u, out.out.size());
    kvtest::LogCapture log;
    MemoryClient cut;
    cut.sendLimit = 20;
    EXPECT_FALSE(SendPkstPacket(&cut, PkstPacket(kVideoFrame, 0, 10, 0), -1));
    EXPECT_TRUE(log.Contains("Failed to send PkstPacket payload, only 4 of 10 bytes have been sent")) << Joined(log);
}

// The payload's room grows with the bytes that arrive: a header that claims
// the largest payload and sends a little is asked for one step at most, and a
// whole large payload comes through intact, each read asking for no more than
// one step beyond what had come.
TEST(PkstTransport, GivenAnnouncedPayloads_ThenReadsRunAheadOfTheBytesByAStepAtMost) {
    std::string payload(kMaxMediaPayload, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 4096);
    const std::string whole = Bytes(PkstPacket(kVideoFrame, payload.data(), payload.size(), 0, 1));
    {
        MemoryClient c(whole.substr(0, kHeaderSize + 100), 1 << 20);
        PkstPacket p;
        EXPECT_FALSE(RecvPkstPacket(&c, &p, kMaxMediaPayload, -1));
        EXPECT_LE(c.largestAhead, 65536u);
    }
    MemoryClient c(whole, 1 << 20);
    PkstPacket p;
    ASSERT_TRUE(RecvPkstPacket(&c, &p, kMaxMediaPayload, -1));
    EXPECT_TRUE(p.GetPayload() == payload);
    EXPECT_LE(c.largestAhead, 65536u);
}

TEST(PkstJson, GivenEventPayloads_ThenOnlyTheThreeExactNamesAreKinds) {
    struct Case {
        const char* text;
        EventType type;
        const char* error;  // null: no error line
    } cases[] = {
        {"{\"type\":\"motion\"}", kEventMotion, nullptr},
        {"{\"type\": \"sound\"}", kEventSound, nullptr},
        {"{\"type\": \"alarm\", \"x\": 1}", kEventAlarm, nullptr},
        {"{\"type\":\"Motion\"}", kEventNone, "Unrecognized event type: Motion"},
        {"{\"type\":\"a\\u0001b\"}", kEventNone, "Unrecognized event type: a\\x01b"},
        {"[1]", kEventNone, nullptr},
        {"{}", kEventNone, nullptr},
        {"{\"type\": 3}", kEventNone, nullptr},
        {"{\"type\": null}", kEventNone, nullptr},
        {"{\"type", kEventNone, "Error parsing event packet payload: "},
    };
    for (const Case& c : cases) {
        kvtest::LogCapture log;
        EXPECT_EQ(c.type, GetEventType(std::string(c.text))) << c.text;
        if (c.error)
            EXPECT_TRUE(log.Contains(c.error)) << c.text << "\n" << Joined(log);
        else
            EXPECT_FALSE(log.Contains("<PKST>")) << c.text << "\n" << Joined(log);
    }
}

TEST(PkstJson, GivenDescriptionsOfAnyShape_ThenEveryObjectIsAcceptedAndWrongPartsAreEmpty) {
    StreamDesc d;
    {
        kvtest::LogCapture log;
        d.videoCodec = "old";
        ASSERT_TRUE(GetStreamDescription(std::string("{}"), &d));
        EXPECT_EQ("", d.videoCodec);
        EXPECT_TRUE(log.Contains("No video stream description"));
        EXPECT_TRUE(log.Contains("No audio stream description"));
        EXPECT_TRUE(log.Contains("No event types list"));
    }
    ASSERT_TRUE(GetStreamDescription(
        std::string("{\"audio\":{\"codec\":\"aac\",\"channels\":-2,\"sample_rate\":\"8000\"},"
                    "\"events\":{\"types\":[\"motion\",5,\"motion\"]},\"video\":{\"codec\":7}}"),
        &d));
    EXPECT_EQ("aac", d.audioCodec);
    EXPECT_EQ(0, d.channels);
    EXPECT_EQ(0, d.sampleRate);
    EXPECT_EQ(std::set<std::string>{"motion"}, d.eventTypes);
    EXPECT_EQ("", d.videoCodec);
    ASSERT_TRUE(GetStreamDescription(std::string("{\"audio\":{\"channels\":99999999999}}"), &d));
    EXPECT_EQ(0, d.channels);

    d.videoCodec = "kept";
    EXPECT_FALSE(GetStreamDescription(std::string("[]"), &d));
    EXPECT_FALSE(GetStreamDescription(std::string("{"), &d));
    EXPECT_FALSE(GetStreamDescription(std::string("{}"), nullptr));
    EXPECT_EQ("kept", d.videoCodec);
    EXPECT_FALSE(GetStreamDescription(MakeVideoPacket("{}", 2, true, 0), &d));

    // What is written is read back.
    StreamDesc full;
    full.videoCodec = "h265";
    full.audioCodec = "pcmu";
    full.sampleFormat = "int16";
    full.channels = 2;
    full.sampleRate = 8000;
    full.eventTypes = {"alarm", "motion"};
    for (bool compact : {true, false}) {
        StreamDesc back;
        ASSERT_TRUE(GetStreamDescription(SerializeStreamDescription(full, compact), &back));
        EXPECT_EQ(full.videoCodec, back.videoCodec);
        EXPECT_EQ(full.audioCodec, back.audioCodec);
        EXPECT_EQ(full.sampleFormat, back.sampleFormat);
        EXPECT_EQ(full.channels, back.channels);
        EXPECT_EQ(full.sampleRate, back.sampleRate);
        EXPECT_EQ(full.eventTypes, back.eventTypes);
    }
}
