// The conversions between JSON values and msgpack, byte for byte against
// python3-msgpack as the reference codec.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>

#include "kdsp/msgpack_utils.h"

namespace {

// Packs every JSON value of the file given as argument (dictionaries with
// their keys sorted, as jsoncpp keeps them) and prints each as hex; then the
// fixed objects of the other direction.
const char* const kReference = R"PY(
import json, sys, msgpack
def srt(v):
    if isinstance(v, dict):
        return {k: srt(v[k]) for k in sorted(v)}
    if isinstance(v, list):
        return [srt(x) for x in v]
    return v
for v in json.load(open(sys.argv[1])):
    print(msgpack.packb(srt(v), use_bin_type=True).hex())
print(msgpack.packb({"a": 1, 5: "x", "b": [True, None]}, use_bin_type=True).hex())
print(msgpack.packb(b"\x00\x01\x02", use_bin_type=True).hex())
print(msgpack.packb([-5, 5, 1.5, [], {}, "\u00e9"], use_bin_type=True).hex())
)PY";

std::string Hex(const std::vector<char>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

std::vector<char> Unhex(const std::string& hex) {
    std::vector<char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<char> Pack(const Json::Value& v) {
    kdsp::Request::Data::Buffer buf;
    kdsp::Request::Data::Writer w{&buf};
    msgpack::packer<kdsp::Request::Data::Writer> pk(w);
    pk.pack(v);
    return std::vector<char>(buf.begin(), buf.end());
}

Json::Value ToJson(const std::vector<char>& bytes) {
    msgpack::object_handle h = msgpack::unpack(bytes.data(), bytes.size());
    Json::Value v;
    h.get().convert(v);
    return v;
}

Json::Value Nested(unsigned depth) {
    Json::Value v;
    for (unsigned i = 0; i < depth; ++i) {
        Json::Value outer(Json::arrayValue);
        outer.append(v);
        v = outer;
    }
    return v;
}

TEST(KdspJsonMsgpack, GivenValues_ThenBytesAsTheReferenceCodecAndBack) {
    const std::string s31(31, 'a'), s32(32, 'b'), s255(255, 'c'), s256(256, 'd');
    Json::Value cases(Json::arrayValue);
    for (Json::Int64 n : {0LL, 127LL, 128LL, -1LL, -32LL, -33LL, 200LL, 4294967296LL, -4294967296LL, 65535LL, 65536LL})
        cases.append(n);
    cases.append(Json::UInt64(18446744073709551615ull));
    cases.append(1.0);
    cases.append(-2.5);
    for (const std::string* s : {&s31, &s32, &s255, &s256}) cases.append(*s);
    cases.append(true);
    cases.append(false);
    cases.append(Json::Value());
    for (unsigned n : {0u, 15u, 16u}) {
        Json::Value a(Json::arrayValue), o(Json::objectValue);
        for (unsigned i = 0; i < n; ++i) {
            a.append(i);
            o[(i < 10 ? "k0" : "k") + std::to_string(i)] = i;
        }
        cases.append(a);
        cases.append(o);
    }
    Json::Value mixed(Json::objectValue);
    mixed["b"] = 1;
    mixed["a"]["list"].append("x");
    mixed["a"]["list"].append(Json::Value(Json::arrayValue));
    cases.append(mixed);

    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("cases.json"), Json::FastWriter().write(cases));
    std::string out;
    ASSERT_EQ(0, kvtest::Run({kvtest::DebianPython(), "-c", kReference, dir.file("cases.json")}, &out)) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(cases.size() + 3, lines.size()) << out;

    for (Json::ArrayIndex i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(lines[i], Hex(Pack(cases[i]))) << cases[i];
        // Back again: the same value, except that empty containers come back null.
        const Json::Value back = ToJson(Unhex(lines[i]));
        if (cases[i].isArray() && cases[i].empty()) continue;
        if (cases[i].isObject() && cases[i].empty()) continue;
        if (cases[i] == mixed) {
            EXPECT_TRUE(back["a"]["list"][1].isNull()) << back;
            continue;
        }
        // Integers come back unsigned when not negative: compare the texts.
        EXPECT_EQ(Json::FastWriter().write(cases[i]), Json::FastWriter().write(back));
    }
    EXPECT_EQ("cb3ff0000000000000", Hex(Pack(Json::Value(1.0))));
    EXPECT_EQ("ff", Hex(Pack(Json::Value(-1))));
    EXPECT_EQ("ccc8", Hex(Pack(Json::Value(200))));

    const size_t n = cases.size();
    // Non-string keys skipped; signed and unsigned integers; bin as Base64;
    // empty containers leave the target null.
    const Json::Value map = ToJson(Unhex(lines[n]));
    EXPECT_EQ(Json::uintValue, map["a"].type());
    EXPECT_EQ(2u, map.size());
    EXPECT_TRUE(map["b"][0].asBool());
    EXPECT_TRUE(map["b"][1].isNull());
    EXPECT_EQ("AAEC", ToJson(Unhex(lines[n + 1])).asString());
    const Json::Value list = ToJson(Unhex(lines[n + 2]));
    EXPECT_EQ(Json::intValue, list[0].type());
    EXPECT_EQ(Json::uintValue, list[1].type());
    EXPECT_DOUBLE_EQ(1.5, list[2].asDouble());
    EXPECT_TRUE(list[3].isNull());
    EXPECT_TRUE(list[4].isNull());
    EXPECT_EQ("\xc3\xa9", list[5].asString());
}

TEST(KdspJsonMsgpack, GivenDeepNesting_ThenTheCapHoldsBothWays) {
    EXPECT_NO_THROW(Pack(Nested(64)));
    EXPECT_THROW(Pack(Nested(65)), msgpack::depth_size_overflow);
    EXPECT_THROW(Pack(Nested(1000)), msgpack::depth_size_overflow);
    // Parsed without the peer limits, the conversion itself refuses.
    std::vector<char> deep(1000, '\x91');
    deep.push_back('\xc0');
    msgpack::object_handle h =
        msgpack::unpack(deep.data(), deep.size(), nullptr, nullptr, msgpack::unpack_limit(0xffffffff, 0xffffffff,
                                                                                           0xffffffff, 0xffffffff,
                                                                                           0xffffffff, 2000));
    Json::Value v;
    EXPECT_THROW(h.get().convert(v), msgpack::depth_size_overflow);
    std::vector<char> ok(64, '\x91');
    ok.push_back('\xc0');
    EXPECT_NO_THROW(ToJson(ok));
}

}  // namespace
