#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/string_utils.h"

namespace {

template <class T>
struct IntCase {
    const char* text;
    bool strict;
    bool ok;
    T value;
    int stopOffset;  // -1: at the end
};

template <class T, bool Hex = false>
void CheckIntCases(const std::vector<IntCase<T>>& cases) {
    for (const auto& c : cases) {
        T v = 99;
        const char* stop = nullptr;
        const char* end = c.text + std::strlen(c.text);
        const bool ok = Hex ? utils::HexStringToInt(c.text, end, &v, c.strict, &stop)
                            : utils::StringToInt(c.text, end, &v, c.strict, &stop);
        EXPECT_EQ(c.ok, ok) << c.text;
        EXPECT_EQ(c.value, v) << c.text;
        EXPECT_EQ(c.stopOffset < 0 ? end : c.text + c.stopOffset, stop) << c.text;
    }
}

}  // namespace

TEST(StringToInt, SignedCharLimits) {
    CheckIntCases<signed char>({
        {"127", false, true, 127, -1},
        {"128", false, false, 127, 2},
        {"-128", false, true, -128, -1},
        {"-129", false, false, -128, 3},
        {"+5", false, true, 5, -1},
        {"+", false, false, 0, -1},
        {"", false, false, 0, -1},
        {"   ", false, false, 0, -1},
    });
}

TEST(StringToInt, UnsignedCharAndMinus) {
    CheckIntCases<unsigned char>({
        {"-0", false, true, 0, -1},
        {"-000", false, true, 0, -1},
        {"-5", false, false, 0, 1},
        {"255", false, true, 255, -1},
        {"256", false, false, 255, 2},
    });
}

TEST(StringToInt, GivenTextAroundTheNumber_ThenOnlyTheLenientFormTakesIt) {
    CheckIntCases<int>({
        // strict: the whole range is the number, no blanks
        {"42", true, true, 42, -1},
        {"-7", true, true, -7, -1},
        {" 42", true, false, 0, 0},
        {"42 ", true, false, 42, 2},
        {"514x", true, false, 514, 3},
        {"7_old", true, false, 7, 1},
        {"", true, false, 0, 0},
        {"abc", true, false, 0, 0},
        // lenient: blanks before, anything after
        {" 42", false, true, 42, -1},
        {"42 ", false, true, 42, 2},
        {"42abc", false, true, 42, 2},
        {"\t-3;", false, true, -3, 3},
        {"   ", false, false, 0, -1},
        {"x42", false, false, 0, 0},
        {"99999999999x", false, false, INT_MAX, 9},
        {"2147483647", false, true, INT_MAX, -1},
        {"2147483648", false, false, INT_MAX, 9},
        {"-2147483648", false, true, INT_MIN, -1},
        {"-2147483649", false, false, INT_MIN, 10},
    });
    CheckIntCases<long long>({
        {"9223372036854775807", false, true, LLONG_MAX, -1},
        {"-9223372036854775808", false, true, LLONG_MIN, -1},
        {"9223372036854775808", false, false, LLONG_MAX, 18},
    });
    CheckIntCases<unsigned long long>({
        {"18446744073709551615", false, true, ULLONG_MAX, -1},
        {"18446744073709551616", false, false, ULLONG_MAX, 19},
    });
    CheckIntCases<short>({{"-32768", false, true, -32768, -1}, {"32768", false, false, 32767, 4}});

    int v = 1;
    EXPECT_TRUE(utils::StringToInt("123", nullptr, &v, true));  // null end: up to the NUL
    EXPECT_EQ(123, v);
}

TEST(HexStringToInt, WidthsAndOverflow) {
    CheckIntCases<unsigned short, true>({
        {"ffff", false, true, 65535, -1},
        {"FfFf", false, true, 65535, -1},
        {"10000", false, false, 65535, 4},
        {"0x10", true, false, 0, 1},
        {"0x10", false, true, 0, 1},
    });
    CheckIntCases<int, true>({
        {"7fffffff", false, true, INT_MAX, -1},
        {"80000000", false, false, INT_MAX, 7},
        {"-80000000", false, true, INT_MIN, -1},
        {"-80000001", false, false, INT_MIN, 8},
    });
    CheckIntCases<unsigned long, true>({{"ffffffffffffffff", false, true, ULONG_MAX, -1}});
}

TEST(SplitString, KeepEmptyAndTwoWay) {
    std::vector<std::string> parts{"old"};
    utils::SplitString("a,,b", ",", true, &parts);
    EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), parts);
    utils::SplitString("a,,b", ",", false, &parts);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), parts);
    utils::SplitString("", ",", true, &parts);
    EXPECT_EQ((std::vector<std::string>{""}), parts);
    utils::SplitString("", ",", false, &parts);
    EXPECT_TRUE(parts.empty());
    utils::SplitString("a,b", "", false, &parts);
    EXPECT_EQ((std::vector<std::string>{"a,b"}), parts);
    const std::string text = "x;y,z";
    utils::SplitString(text.begin() + 2, text.end(), ",;", false, &parts);
    EXPECT_EQ((std::vector<std::string>{"y", "z"}), parts);

    std::string l, r;
    EXPECT_EQ('=', utils::SplitString(" key = value ", "=", true, &l, &r));
    EXPECT_EQ("key", l);
    EXPECT_EQ("value", r);
    EXPECT_EQ('=', utils::SplitString("k:v=w", "=:", false, &l, &r));
    EXPECT_EQ("k:v", l);
    EXPECT_EQ("w", r);
    EXPECT_EQ('\0', utils::SplitString("plain", "=", false, &l, &r));
    EXPECT_EQ("plain", l);
    EXPECT_EQ("", r);
}

TEST(StringUtils, TrimFindExtract) {
    EXPECT_EQ("a b", utils::TrimString(" \t a b\r\n"));
    EXPECT_EQ("", utils::TrimString("   "));
    EXPECT_EQ("ab//", utils::TrimLeading("//ab//", '/'));
    EXPECT_EQ("//ab", utils::TrimTrailing("//ab//", '/'));
    EXPECT_EQ("ab", utils::TrimBothEnds("//ab//", '/'));
    EXPECT_EQ("", utils::TrimBothEnds("///", '/'));

    const char* text = "Hello World";
    const char* end = text + std::strlen(text);
    EXPECT_EQ(text + 6, utils::FindStr(text, nullptr, "World"));
    EXPECT_EQ(end, utils::FindStr(text, end, "world"));
    EXPECT_EQ(text + 6, utils::FindStrIgnoreCase(text, end, "WORLD"));
    EXPECT_EQ(text, utils::FindStr(text, end, ""));
    EXPECT_EQ(text + 2, utils::FindStr(text, text + 2, "Hello"));

    const char* xml = "a<id>42</id>b";
    const char* xend = xml + std::strlen(xml);
    auto r = utils::ExtractMessage(xml, xend, "<id>", "</id>", true);
    EXPECT_EQ("<id>42</id>", std::string(r.first, r.second));
    r = utils::ExtractMessage(xml, nullptr, "<ID>", "</ID>", false);
    EXPECT_EQ("<id>42</id>", std::string(r.first, r.second));
    r = utils::ExtractMessage(xml, xend, "<ID>", "</ID>", true);
    EXPECT_EQ(xend, r.first);
    EXPECT_EQ(xend, r.second);
    r = utils::ExtractMessage(xml, xend, "<id>", "", true);
    EXPECT_EQ(xend, r.first);
}

TEST(StringUtils, Utf8CaseAndHex) {
    size_t pos = 99;
    EXPECT_TRUE(utils::CheckUtf8String("plain ascii", &pos));
    EXPECT_TRUE(utils::CheckUtf8String("caf\xc3\xa9", &pos));
    EXPECT_FALSE(utils::CheckUtf8String("abc\xc3", &pos));
    EXPECT_EQ(3u, pos);
    EXPECT_FALSE(utils::CheckUtf8String("a\x80", &pos));
    EXPECT_EQ(1u, pos);
    EXPECT_FALSE(utils::CheckUtf8String("ab\xe2\x82x", &pos));
    EXPECT_EQ(2u, pos);

    EXPECT_EQ("abc1", utils::ToLower("AbC1"));
    EXPECT_EQ("ABC1", utils::ToUpper("aBc1"));
    EXPECT_TRUE(utils::LessIgnoreCase("abc", "ABD"));
    EXPECT_TRUE(utils::LessIgnoreCase("AB", "abc"));
    EXPECT_FALSE(utils::LessIgnoreCase("ABC", "abc"));
    EXPECT_TRUE(utils::SameIgnoreCase("Content-Type", "content-type"));
    EXPECT_TRUE(utils::SameIgnoreCase("", ""));
    EXPECT_FALSE(utils::SameIgnoreCase("", "a"));
    EXPECT_FALSE(utils::SameIgnoreCase("ab", "abc"));
    EXPECT_TRUE(utils::IsHexString("09afAF"));
    EXPECT_TRUE(utils::IsHexString(""));
    EXPECT_FALSE(utils::IsHexString("0x1"));
}

TEST(StringUtils, TimeStrings) {
    struct Case {
        const char* text;
        bool ok;
        int seconds;
    };
    for (const Case& c : {Case{"01:30", true, 5400}, Case{"23:59:59", true, 86399}, Case{"24:00", false, 0},
                          Case{"1::2", false, 0}, Case{"1:2:3:4", true, 3723}, Case{"7", true, 25200},
                          Case{"", false, 0}, Case{"1:60", false, 0}, Case{"-1", false, 0},
                          Case{" 1: 30", true, 5400}, Case{"1 :30", false, 0}, Case{"1:30x", false, 0}}) {
        int s = -7;
        EXPECT_EQ(c.ok, utils::ParseTimeString(c.text, &s)) << c.text;
        EXPECT_EQ(c.ok ? c.seconds : -7, s) << c.text;
    }
    for (const Case& c : {Case{"+03:00", true, 10800}, Case{"GMT-05:30", true, -19800}, Case{"UTC", false, 0},
                          Case{"", false, 0}, Case{"+25", false, 0}}) {
        int s = -7;
        EXPECT_EQ(c.ok, utils::ParseTimezoneString(c.text, &s)) << c.text;
        EXPECT_EQ(c.ok ? c.seconds : -7, s) << c.text;
    }

    struct tm t;
    std::memset(&t, 0x55, sizeof(t));
    ASSERT_TRUE(utils::ParseIso8601Time("2020-02-29t13:05:09z", &t));
    EXPECT_EQ(120, t.tm_year);
    EXPECT_EQ(1, t.tm_mon);
    EXPECT_EQ(29, t.tm_mday);
    EXPECT_EQ(13, t.tm_hour);
    EXPECT_EQ(5, t.tm_min);
    EXPECT_EQ(9, t.tm_sec);
    EXPECT_EQ(0, t.tm_wday);
    EXPECT_EQ(0, t.tm_isdst);
    struct tm u = t;
    EXPECT_FALSE(utils::ParseIso8601Time("2020-02-29", &u));
    EXPECT_EQ(0, std::memcmp(&t, &u, sizeof(t)));
    ASSERT_TRUE(utils::ParseCustomTimeString("29/02/2020 13.05.09", "%d/%d/%d %d.%d.%d", &u));
    EXPECT_EQ(29 - 1900, u.tm_year);  // fields are taken in year, month, day order
}

TEST(StringUtils, IniFieldAndSegments) {
    const std::string ini = "a=1\r\nb=2";
    EXPECT_EQ("2", utils::GetIniField(ini, "b=", 0));
    EXPECT_EQ("1", utils::GetIniField(ini, "a=", 0));
    EXPECT_EQ("", utils::GetIniField(ini, "a=", 2));
    EXPECT_EQ("", utils::GetIniField(ini, "c=", 0));
    EXPECT_EQ("", utils::GetIniField(ini, "", 0));
    EXPECT_EQ("", utils::GetIniField(ini, "a=", 100));

    EXPECT_EQ("a", utils::GetSegment("a.b.c", ".", 0));
    EXPECT_EQ("c", utils::GetSegment("a.b.c", ".", -1));
    EXPECT_EQ("b", utils::GetSegment("a.b.c", ".", -2));
    EXPECT_EQ("", utils::GetSegment("a.b.c", ".", 3));
    EXPECT_EQ("", utils::GetSegment("a.b.c", ".", std::nullopt));
    EXPECT_EQ("abc", utils::GetSegment("abc", ".", -1));
    EXPECT_EQ("b.c", utils::GetSegmentSeq("a.b.c", ".", 1, std::nullopt));
    EXPECT_EQ("a.b", utils::GetSegmentSeq("a.b.c", ".", std::nullopt, -1));
    EXPECT_EQ("", utils::GetSegmentSeq("a.b.c", ".", 1, 0));
    EXPECT_EQ("a.b.c", utils::GetSegmentSeq("a.b.c", ".", -5, std::nullopt));
    EXPECT_EQ("", utils::GetSegmentSeq("a.b.c", ".", 0, -5));
    EXPECT_EQ("b", utils::GetSegmentSeq("a::b::c", "::", 1, 2));
    EXPECT_EQ("", utils::GetSegmentSeq("", ".", std::nullopt, std::nullopt));
    EXPECT_EQ("", utils::GetSegmentSeq("a.b", "", 1, std::nullopt));
    EXPECT_EQ("", utils::GetSegment("a.b.c", ".", INT_MIN));
}
