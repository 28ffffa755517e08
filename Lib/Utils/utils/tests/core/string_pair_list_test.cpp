#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/string_pair_list.h"

namespace {

utils::StringPairList Make(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    utils::StringPairList l;
    for (const auto& p : pairs) l.AddValue(p.first, p.second);
    return l;
}

std::vector<std::pair<std::string, std::string>> Pairs(const utils::StringPairList& l) {
    std::vector<std::pair<std::string, std::string>> v;
    for (size_t i = 0; i < l.Size(); ++i) {
        std::string k, val;
        l.Value(i, &k, &val);
        v.emplace_back(k, val);
    }
    return v;
}

using PairVec = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST(StringPairList, LookupsExactAndCaseBlind) {
    const auto l = Make({{"Host", "one"}, {"HOST", "two"}});
    std::string v;
    size_t idx = 9;
    EXPECT_TRUE(l.Value("host", &v, true, &idx));
    EXPECT_EQ("one", v);
    EXPECT_EQ(0u, idx);
    EXPECT_TRUE(l.LastValue("host", &v, true, &idx));
    EXPECT_EQ("two", v);
    EXPECT_EQ(1u, idx);
    EXPECT_TRUE(l.Value("HOST", &v, false, &idx));
    EXPECT_EQ("two", v);
    EXPECT_EQ(1u, idx);
    v = "untouched";
    EXPECT_FALSE(l.Value("host", &v, false, &idx));
    EXPECT_EQ("untouched", v);
    EXPECT_FALSE(l.Value(l.Size(), &v, &v));
    EXPECT_EQ("untouched", v);
    // Case folding is ASCII only.
    const auto u = Make({{"\xc3\x89t\xc3\xa9", "x"}});
    EXPECT_FALSE(u.Value("\xc3\xa9t\xc3\xa9", &v, true));

    std::vector<std::string> values{"a", "b"};
    EXPECT_TRUE(l.ValueList("host", values, true));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "one", "two"}), values);
    EXPECT_FALSE(l.ValueList("none", values));

    const auto keys = l.Keys();
    EXPECT_EQ(2u, keys.size());
    EXPECT_EQ("HOST", *keys.begin());
}

TEST(StringPairList, RemoveJoinSwap) {
    auto l = Make({{"k", "1"}, {"a", "x"}, {"K", "2"}, {"b", "y"}, {"k", "3"}});
    EXPECT_TRUE(l.RemoveAll("k", true));
    EXPECT_EQ((PairVec{{"a", "x"}, {"b", "y"}}), Pairs(l));
    EXPECT_FALSE(l.RemoveAll("k", true));
    EXPECT_FALSE(l.Remove(2));
    EXPECT_TRUE(l.Remove(0));
    EXPECT_EQ((PairVec{{"b", "y"}}), Pairs(l));
    EXPECT_FALSE(l.Remove("B"));
    EXPECT_TRUE(l.Remove("B", true));
    EXPECT_EQ(0u, l.Size());

    auto a = Make({{"a", "1"}});
    auto b = Make({{"b", "2"}, {"c", "3"}});
    a.Join(b);
    EXPECT_EQ((PairVec{{"a", "1"}, {"b", "2"}, {"c", "3"}}), Pairs(a));
    a.Join(a);
    EXPECT_EQ(6u, a.Size());
    a.Swap(&b);
    EXPECT_EQ(2u, a.Size());
    EXPECT_EQ(6u, b.Size());
}

TEST(StringPairList, TypedValues) {
    const auto l = Make({{"n", "12abc"}, {"w", "abc"}, {"s", "two words"}, {"t", "true"}, {"one", "1"},
                         {"big", "300"}, {"u8", "200"}});
    int n = 0;
    bool ok = false;
    EXPECT_TRUE(utils::ValueOf(l, "n", &n, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(12, n);
    n = 5;
    EXPECT_TRUE(utils::ValueOf(l, "w", &n, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(5, n);
    EXPECT_FALSE(utils::ValueOf(l, "missing", &n, &ok));
    std::string s;
    EXPECT_TRUE(utils::ValueOf(l, "S", &s, &ok, true));
    EXPECT_EQ("two", s);
    bool b = false;
    EXPECT_TRUE(utils::ValueOf(l, "t", &b, &ok));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(utils::ValueOf(l, "one", &b, &ok));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(b);
    // Small integer types read numbers, not characters.
    unsigned char c = 7;
    EXPECT_TRUE(utils::ValueOf(l, "u8", &c, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(200, c);
    EXPECT_TRUE(utils::ValueOf(l, "big", &c, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(200, c);

    utils::StringPairList out;
    EXPECT_TRUE(utils::AddValueTo(&out, "flag", true));
    EXPECT_TRUE(utils::AddValueTo(&out, "n", -42LL));
    EXPECT_TRUE(utils::AddValueTo(&out, "u", 7ul));
    EXPECT_EQ((PairVec{{"flag", "1"}, {"n", "-42"}, {"u", "7"}}), Pairs(out));
}

TEST(ParseFromString, StatementsQuotesAndEscapes) {
    struct Case {
        std::string text;
        PairVec pairs;
    };
    const Case cases[] = {
        {"a=1;b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"name=\"x y;z\"", {{"name", "x y;z"}}},
        {"name = value\nname\tvalue\nname value", {{"name", "value"}, {"name", "value"}, {"name", "value"}}},
        {"k", {{"k", ""}}},
        {"k=v w", {{"k", "v"}}},
        {"=value", {{"value", ""}}},
        {"", {}},
        {";;\n\n", {}},
        {"m=\"line\nbreak=ok\"", {{"m", "line\nbreak=ok"}}},
        {"e=a\\nb", {{"e", "a\nb"}}},
        {"e=a\\\\b", {{"e", "a\\b"}}},
        {"e=a\\\\nb", {{"e", "a\\\nb"}}},
        {"e=a\\\"b", {{"e", "ab"}}},
    };
    for (const auto& c : cases) {
        utils::StringPairList l;
        l.AddValue("stale", "x");
        EXPECT_TRUE(utils::ParseFromString(c.text, &l)) << c.text;
        EXPECT_EQ(c.pairs, Pairs(l)) << c.text;
    }
}

TEST(ParseFromString, MalformedEscapeLeavesListAlone) {
    for (const std::string bad : {"a=1\\", "a=\\x", "a=1;b=\\t"}) {
        utils::StringPairList l;
        l.AddValue("keep", "me");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(utils::ParseFromString(bad, &l)) << bad;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(err.empty());
        EXPECT_EQ('\n', err.back());
        EXPECT_EQ((PairVec{{"keep", "me"}}), Pairs(l)) << bad;
    }
}
