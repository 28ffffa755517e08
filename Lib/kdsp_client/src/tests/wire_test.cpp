// The wire format, the two halves of a request and the msgpack helpers,
// without a connection: messages are built and read back byte by byte.
#include <gtest/gtest.h>

#include <json/value.h>

#include "kdsp/msgpack_utils.h"
#include "request_impl.h"

namespace {

using kdsp::detail::Buffers;
using kdsp::detail::RecvCtx;
using kdsp::detail::SendCtx;

std::string Bytes(const Buffers& b) {
    std::string s;
    for (const auto& x : b) s.append(static_cast<const char*>(x.data()), x.size());
    return s;
}

// One built message, parsed back.
struct Msg {
    explicit Msg(const Buffers& b) : raw(Bytes(b)), h(msgpack::unpack(raw.data(), raw.size())) {}
    uint32_t flags() const { return h.get().via.array.ptr[5].as<uint32_t>(); }
    size_t payload() const { return h.get().via.array.ptr[6].via.bin.size; }
    std::string sys() const { return utils::msgpack::ToText(h.get().via.array.ptr[4]); }
    std::string raw;
    msgpack::object_handle h;
};

// A unit of raw bytes (the sending half does not parse them).
kdsp::Request::Data Unit(size_t bytes, bool final) {
    kdsp::Request::Data d = final ? kdsp::Request::Data("x", 0) : kdsp::Request::Data();
    d.GetBuffer().assign(bytes, 'x');
    return d;
}

// A message from the peer: [2, 0, rid, 0, sys, flags, payload].
msgpack::object_handle PeerMsg(uint32_t flags, const std::string& payload, const std::string& sysJsonish = "") {
    msgpack::sbuffer b;
    msgpack::packer<msgpack::sbuffer> pk(b);
    pk.pack_array(7);
    pk.pack(2);
    pk.pack(0);
    pk.pack(1);
    pk.pack(0);
    if (sysJsonish == "ack500") {
        pk.pack_map(1);
        pk.pack(std::string("ack"));
        pk.pack(500);
    } else if (sysJsonish == "error7") {
        pk.pack_map(1);
        pk.pack(std::string("error"));
        pk.pack_map(2);
        pk.pack(std::string("code"));
        pk.pack(7);
        pk.pack(std::string("message"));
        pk.pack(std::string("bad"));
    } else if (sysJsonish == "nil") {
        pk.pack_nil();
    } else {
        pk.pack_map(0);
    }
    pk.pack(flags);
    if (payload == "nil") {
        pk.pack_nil();
    } else {
        pk.pack_bin(static_cast<uint32_t>(payload.size()));
        pk.pack_bin_body(payload.data(), static_cast<uint32_t>(payload.size()));
    }
    return msgpack::unpack(b.data(), b.size());
}

std::string Packed(const std::string& text) {
    msgpack::sbuffer b;
    msgpack::pack(b, text);
    return std::string(b.data(), b.size());
}

TEST(KdspWindow, GivenCredits_WhenSpentAndReturned_ThenOverflowSwitchesItOff) {
    kdsp::Window w(100);
    EXPECT_TRUE(w.Decr(30));
    EXPECT_EQ(70u, w.Get());
    EXPECT_TRUE(w.Incr(30));
    EXPECT_FALSE(w.Incr(1));
    EXPECT_FALSE(w.IsValid());
    EXPECT_EQ(0u, w.Get());
    kdsp::Window none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(none.IsEmpty());
    kdsp::Window small(5);
    EXPECT_FALSE(small.Decr(6));
    EXPECT_FALSE(small.IsValid());
}

TEST(KdspData, GivenMethodHeader_ThenExactBytesAndTheMethodIsFound) {
    kdsp::Request::Data d("system.ping", 0);
    const std::string expected = std::string("\x82\xa6method\xab" "system.ping\xa4" "args\x80", 26);
    EXPECT_EQ(expected, std::string(d.GetBuffer().data(), d.GetBuffer().size()));
    EXPECT_EQ("system.ping", kdsp::detail::KdspRequest::ExtractMethod(d));

    // "args" first, then "method"; and a "method" that is no string.
    kdsp::Request::Data argsFirst;
    auto& pk = argsFirst.GetPacker();
    pk.pack_map(2);
    pk.pack(std::string("args"));
    pk.pack_map(1);
    pk.pack(std::string("x"));
    pk.pack_array(2);
    pk.pack(1);
    pk.pack(std::string("y"));
    pk.pack(std::string("method"));
    pk.pack(std::string("archive.get"));
    EXPECT_EQ("archive.get", kdsp::detail::KdspRequest::ExtractMethod(argsFirst));
    kdsp::Request::Data noString;
    noString.GetPacker().pack_map(1);
    noString.GetPacker().pack(std::string("method"));
    noString.GetPacker().pack(5);
    EXPECT_EQ("", kdsp::detail::KdspRequest::ExtractMethod(noString));
    kdsp::Request::Data garbage;
    garbage.GetBuffer().assign({'\xc1', '\x00'});
    EXPECT_EQ("", kdsp::detail::KdspRequest::ExtractMethod(garbage));
}

TEST(KdspSend, GivenLargeUnit_ThenSlicesUnderMtuAndWindowWithFlags) {
    struct Case {
        size_t unit;
        uint64_t mtu;
        uint64_t window;  // 0: none
        std::vector<size_t> slices;
    };
    const std::vector<Case> cases = {
        {40000, 16384, 0, {16384, 16384, 7232}},
        {10000, 16384, 4000, {4000}},  // then the window is spent
        {10000, 4000, 0, {4000, 4000, 2000}},
    };
    for (const Case& c : cases) {
        SendCtx s(c.mtu, kdsp::Window());
        s.Setup(c.window ? kdsp::Window(c.window) : kdsp::Window());
        bool resume = false;
        kdsp::Request::Data d = Unit(c.unit, true);
        ASSERT_EQ(kdsp::Ok, s.PutData(std::move(d), 0, resume));
        for (size_t i = 0; i < c.slices.size(); ++i) {
            Buffers b;
            ASSERT_EQ(kdsp::Ok, s.GetMsg(1, i, "t", b));
            Msg m(b);
            EXPECT_EQ(c.slices[i], m.payload());
            const bool last = i + 1 == c.slices.size() && !c.window;
            EXPECT_EQ(last ? uint32_t(kdsp::kFlagLast) : uint32_t(kdsp::kFlagMore), m.flags()) << c.unit << "/" << i;
        }
        Buffers b;
        EXPECT_EQ(kdsp::NothingToSend, s.GetMsg(1, 9, "t", b));
    }
}

TEST(KdspSend, GivenSpentWindow_WhenAckArrives_ThenTheNextSliceGoes) {
    SendCtx s(16384, kdsp::Window());
    s.Setup(kdsp::Window(1000));
    bool resume = false;
    ASSERT_EQ(kdsp::Ok, s.PutData(Unit(3000, true), 0, resume));
    Buffers b;
    ASSERT_EQ(kdsp::Ok, s.GetMsg(1, 0, "t", b));
    EXPECT_EQ(1000u, Msg(b).payload());
    EXPECT_EQ(kdsp::NothingToSend, s.GetMsg(1, 1, "t", b));
    msgpack::object_handle ack = PeerMsg(kdsp::kFlagAck, "", "ack500");
    ASSERT_EQ(kdsp::Ok, s.OnSystemMsg(ack.get(), kdsp::detail::SysMap(ack.get()), "t", resume));
    EXPECT_TRUE(resume);
    ASSERT_EQ(kdsp::Ok, s.GetMsg(1, 2, "t", b));
    EXPECT_EQ(500u, Msg(b).payload());
    // An ack past what was granted ends the request.
    msgpack::object_handle big = PeerMsg(kdsp::kFlagAck, "", "ack500");
    ASSERT_EQ(kdsp::Ok, s.OnSystemMsg(big.get(), kdsp::detail::SysMap(big.get()), "t", resume));
    ASSERT_EQ(kdsp::Ok, s.OnSystemMsg(big.get(), kdsp::detail::SysMap(big.get()), "t", resume));
    EXPECT_EQ(kdsp::WindowOverflow, s.OnSystemMsg(big.get(), kdsp::detail::SysMap(big.get()), "t", resume));
}

TEST(KdspSend, GivenEndsAndResets_ThenFlagsAndErrorMapAsOnTheWire) {
    {  // an empty final unit: kFlagLast and an empty payload; more data is refused
        SendCtx s(16384, kdsp::Window(64));
        bool resume = false;
        ASSERT_EQ(kdsp::Ok, s.PutData(kdsp::Request::Data(0, ""), 0, resume));
        EXPECT_EQ(kdsp::Closed, s.PutData(Unit(100, true), 0, resume));
        EXPECT_EQ(kdsp::Ok, s.PutData(kdsp::Request::Data(5, "x"), 0, resume));
        Buffers b;
        ASSERT_EQ(kdsp::Ok, s.GetMsg(1, 0, "t", b));
        Msg m(b);
        EXPECT_EQ(uint32_t(kdsp::kFlagLast | kdsp::kFlagWindow), m.flags());
        EXPECT_EQ("{\"window\": 64}", m.sys());
    }
    {  // a side ending with -5 sends code 2
        SendCtx s(16384, kdsp::Window());
        bool resume = false;
        ASSERT_EQ(kdsp::Ok, s.PutData(kdsp::Request::Data(kdsp::NoRoom, "full"), 0, resume));
        Buffers b;
        ASSERT_EQ(kdsp::Ok, s.GetMsg(1, 0, "t", b));
        Msg m(b);
        EXPECT_EQ(uint32_t(kdsp::kFlagLast | kdsp::kFlagError), m.flags());
        EXPECT_EQ("{\"error\": {\"code\": 2, \"message\": \"full\"}}", m.sys());
    }
    {  // a reset after the last message travels alone
        SendCtx s(16384, kdsp::Window());
        bool resume = false;
        ASSERT_EQ(kdsp::Ok, s.PutData(Unit(100, true), 0, resume));
        Buffers b;
        ASSERT_EQ(kdsp::Ok, s.GetMsg(1, 0, "t", b));
        kdsp::Request::Data reset(kdsp::Failed, "cancelled");
        reset.AddReset();
        ASSERT_EQ(kdsp::Ok, s.PutData(std::move(reset), 0, resume));
        ASSERT_EQ(kdsp::Ok, s.GetMsg(1, 1, "t", b));
        Msg m(b);
        EXPECT_EQ(uint32_t(kdsp::kFlagReset), m.flags());
        EXPECT_EQ("{}", m.sys());
        EXPECT_EQ(kdsp::Closed, s.GetMsg(1, 2, "t", b));
    }
    {  // an ack alone
        SendCtx s(16384, kdsp::Window());
        bool resume = false;
        ASSERT_EQ(kdsp::Ok, s.PutData(Unit(10, false), 0, resume));
        Buffers b;
        ASSERT_EQ(kdsp::Ok, s.GetMsg(1, 0, "t", b));
        EXPECT_TRUE(s.Ack(500));
        ASSERT_EQ(kdsp::Ok, s.GetMsg(1, 1, "t", b));
        Msg m(b);
        EXPECT_EQ(uint32_t(kdsp::kFlagAck), m.flags());
        EXPECT_EQ("{\"ack\": 500}", m.sys());
        EXPECT_EQ(0u, m.payload());
    }
}

TEST(KdspRecv, GivenSlicesWindowsAndEnds_ThenResponsesAndStatuses) {
    const std::string body = Packed(std::string(3000, 'a'));
    {  // three slices make one response; a nil payload disturbs nothing
        RecvCtx r{kdsp::Window()};
        auto a = PeerMsg(kdsp::kFlagMore, body.substr(0, 1000));
        auto nil = PeerMsg(kdsp::kFlagMore, "nil");
        auto b = PeerMsg(kdsp::kFlagMore, body.substr(1000, 1000));
        auto c = PeerMsg(kdsp::kFlagLast, body.substr(2000));
        EXPECT_EQ(kdsp::NothingToSend, r.PutMsg(a.get(), kdsp::detail::SysMap(a.get()), "t"));
        EXPECT_EQ(kdsp::NothingToSend, r.PutMsg(nil.get(), kdsp::detail::SysMap(nil.get()), "t"));
        EXPECT_EQ(kdsp::NothingToSend, r.PutMsg(b.get(), kdsp::detail::SysMap(b.get()), "t"));
        EXPECT_EQ(kdsp::Ok, r.PutMsg(c.get(), kdsp::detail::SysMap(c.get()), "t"));
        kdsp::Response out;
        unsigned long ack = 0;
        ASSERT_EQ(kdsp::Ok, r.GetData(out, true, 0, ack));
        EXPECT_EQ(body.size(), out.GetSize());
        EXPECT_TRUE(out.IsLast());
        EXPECT_EQ(std::string(3000, 'a'), out.AsObject().as<std::string>());
        EXPECT_EQ(kdsp::Closed, r.GetData(out, true, 0, ack));
    }
    {  // a receive window overrun drops what is queued and ends with NoRoom
        const std::string big = Packed(std::string(600000, 'b'));
        RecvCtx r{kdsp::Window(1048576)};
        auto m = PeerMsg(0, big);
        EXPECT_EQ(kdsp::Ok, r.PutMsg(m.get(), kdsp::detail::SysMap(m.get()), "t"));
        EXPECT_EQ(kdsp::NoRoom, r.PutMsg(m.get(), kdsp::detail::SysMap(m.get()), "t"));
        kdsp::Response out;
        unsigned long ack = 0;
        EXPECT_EQ(kdsp::NoRoom, r.GetData(out, false, 0, ack));
    }
    {  // the peer's error code ends the stream; a nil system map is empty
        RecvCtx r{kdsp::Window()};
        auto ok = PeerMsg(0, body, "nil");
        auto err = PeerMsg(kdsp::kFlagError | kdsp::kFlagLast, "", "error7");
        EXPECT_EQ(kdsp::Ok, r.PutMsg(ok.get(), kdsp::detail::SysMap(ok.get()), "t"));
        EXPECT_EQ(7, r.PutMsg(err.get(), kdsp::detail::SysMap(err.get()), "t"));
        kdsp::Response out;
        unsigned long ack = 0;
        EXPECT_EQ(7, r.GetData(out, false, 0, ack));
        EXPECT_EQ(7, r.GetData(out, false, 100, ack));
    }
    {  // acks count what was taken; Stop drops the rest
        RecvCtx r{kdsp::Window(100000)};
        auto m = PeerMsg(0, body);
        for (int i = 0; i < 3; ++i) r.PutMsg(m.get(), kdsp::detail::SysMap(m.get()), "t");
        kdsp::Response out;
        unsigned long ack = 0;
        ASSERT_EQ(kdsp::Ok, r.GetData(out, false, 0, ack));
        ASSERT_EQ(kdsp::Ok, r.GetData(out, false, 0, ack));
        EXPECT_EQ(0u, ack);
        EXPECT_EQ(2 * body.size(), r.TakeAck());
        r.Stop();
        EXPECT_EQ(kdsp::Cancelled, r.GetData(out, false, 0, ack));
    }
    {  // a unit past the response limit ends the stream with NoRoom
        RecvCtx r{kdsp::Window()};
        const std::string mb(1024 * 1024, 'z');
        kdsp::Error e = kdsp::NothingToSend;
        for (int i = 0; i < 9 && e == kdsp::NothingToSend; ++i) {
            auto m = PeerMsg(kdsp::kFlagMore, mb);
            e = r.PutMsg(m.get(), kdsp::detail::SysMap(m.get()), "t");
        }
        EXPECT_EQ(kdsp::NoRoom, e);
    }
    {  // an empty wait returns NoData
        RecvCtx r{kdsp::Window()};
        kdsp::Response out;
        unsigned long ack = 0;
        EXPECT_EQ(kdsp::NoData, r.GetData(out, false, 0, ack));
    }
}

TEST(KdspMsgpack, GivenObjects_ThenTextWithMaskedPasswordsAndJson) {
    msgpack::sbuffer b;
    msgpack::packer<msgpack::sbuffer> pk(b);
    pk.pack_map(4);
    pk.pack(std::string("a"));
    pk.pack(1);
    pk.pack(std::string("b"));
    pk.pack_array(2);
    pk.pack(true);
    pk.pack_nil();
    pk.pack(std::string("password"));
    pk.pack(std::string("s3cret"));
    pk.pack(std::string("c"));
    pk.pack_bin(3);
    pk.pack_bin_body("xyz", 3);
    auto h = msgpack::unpack(b.data(), b.size());
    EXPECT_EQ("{\"a\": 1, \"b\": [true, nil], \"password\": \"***\", \"c\": \"<bin: 3 bytes>\"}",
              utils::msgpack::ToText(h.get()));
    EXPECT_EQ("{\"a\": 1, \"b\": [true, nil], \"password\": \"***\", \"c\": \"<bin: 3 bytes>\"}",
              utils::msgpack::BufferToText(b.data(), b.size()));
    EXPECT_EQ("{\"a\": 1, ... <incomplete>", utils::msgpack::BufferToText(b.data(), 4));
    EXPECT_NE(std::string::npos, utils::msgpack::BufferToText("\xc1", 1).find("<error>"));
    Json::Value j;
    h.get().convert(j);
    EXPECT_EQ(1u, j["a"].asUInt());
    EXPECT_TRUE(j["b"][0].asBool());
    EXPECT_TRUE(j["b"][1].isNull());
    EXPECT_EQ("eHl6", j["c"].asString());
}

// The scan that lets the parser see whole messages only: over values of every
// kind and length form, fed a byte at a time, it says whole exactly at each
// message's end, with the next message's bytes behind it or not.
TEST(KdspMsgpack, GivenEveryKindOfValue_WhenFedByteByByte_ThenWholeExactlyAtTheEnd) {
    msgpack::sbuffer b;
    msgpack::packer<msgpack::sbuffer> pk(b);
    std::vector<size_t> ends;
    auto end = [&] { ends.push_back(b.size()); };
    const std::string blob(70000, 'x');
    pk.pack_nil(), end();
    pk.pack_true(), end();
    for (uint64_t v : {5ull, 200ull, 60000ull, 4000000000ull, 1ull << 40}) pk.pack_uint64(v), end();
    for (int64_t v : {-5ll, -100ll, -30000ll, -2000000000ll, -(1ll << 40)}) pk.pack_int64(v), end();
    pk.pack_float(1.5f), end();
    pk.pack_double(2.5), end();
    for (size_t n : {size_t(0), size_t(3), size_t(40), size_t(300), size_t(70000)}) {
        pk.pack_str(static_cast<uint32_t>(n)), pk.pack_str_body(blob.data(), static_cast<uint32_t>(n)), end();
        pk.pack_bin(static_cast<uint32_t>(n)), pk.pack_bin_body(blob.data(), static_cast<uint32_t>(n)), end();
    }
    for (size_t n : {size_t(1), size_t(2), size_t(4), size_t(8), size_t(16), size_t(5), size_t(300), size_t(70000)})
        pk.pack_ext(n, 7), pk.pack_ext_body(blob.data(), static_cast<uint32_t>(n)), end();
    for (uint32_t n : {0u, 3u, 20u, 65536u}) {
        pk.pack_array(n);
        for (uint32_t i = 0; i < n; ++i) pk.pack(i);
        end();
        pk.pack_map(n);
        for (uint32_t i = 0; i < n; ++i) pk.pack(i), pk.pack_array(1), pk.pack_nil();
        end();
    }
    pk.pack_array(7), pk.pack(2), pk.pack(1), pk.pack(3), pk.pack(0), pk.pack_map(1), pk.pack(std::string("k"));
    pk.pack_map(0), pk.pack(0), pk.pack_bin(2), pk.pack_bin_body("ab", 2), end();

    utils::msgpack::MessageScan scan(kdsp::kMaxMessageBytes);
    size_t start = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        for (size_t n = 0; n < ends[i] - start; ++n)
            ASSERT_FALSE(scan.Whole(b.data() + start, n)) << "value " << i << " at " << n;
        ASSERT_TRUE(scan.Whole(b.data() + start, ends[i] - start)) << "value " << i;
        ASSERT_TRUE(scan.Whole(b.data() + start, b.size() - start)) << "value " << i;
        scan.Next();
        start = ends[i];
    }
}

TEST(KdspMsgpack, GivenHeadsOverTheLimits_ThenTheScanRefusesThemBeforeTheirBodies) {
    struct Case {
        const char* name;
        std::string bytes;
        bool parseError;
    };
    std::string nested;
    for (int i = 0; i < 130; ++i) nested += std::string("\xdf\x00\x00\xff\xff", 5);
    const std::vector<Case> cases = {
        {"a byte that starts no value", "\xc1", true},
        {"an array of 65,537", std::string("\xdd\x00\x01\x00\x01", 5), false},
        {"a map of 65,537", std::string("\xdf\x00\x01\x00\x01", 5), false},
        {"a bin of 8 MiB and one", std::string("\xc6\x00\x80\x00\x01", 5), false},
        {"a str of 4 GiB", std::string("\xdb\xff\xff\xff\xff", 5), false},
        {"an ext of 8 MiB and one", std::string("\xc9\x00\x80\x00\x01\x01", 6), false},
        {"maps that announce 17 million values", nested, false},
    };
    for (const Case& c : cases) {
        utils::msgpack::MessageScan scan(kdsp::kMaxMessageBytes);
        if (c.parseError)
            EXPECT_THROW(scan.Whole(c.bytes.data(), c.bytes.size()), msgpack::parse_error) << c.name;
        else
            EXPECT_THROW(scan.Whole(c.bytes.data(), c.bytes.size()), std::length_error) << c.name;
    }
    // At the limits themselves the scan waits for the bytes.
    utils::msgpack::MessageScan scan(kdsp::kMaxMessageBytes);
    EXPECT_FALSE(scan.Whole("\xc6\x00\x80\x00\x00", 5));
}

}  // namespace
