#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "utils/json_text.h"

namespace {

std::string JsoncppStyled(const Json::Value& v) { return Json::StyledWriter().write(v); }

std::string JsoncppCompact(const Json::Value& v) {
    Json::FastWriter w;
    w.omitEndingLineFeed();
    return w.write(v);
}

void ExpectBothForms(const Json::Value& v, const std::string& what) {
    EXPECT_EQ(JsoncppStyled(v), utils::StyledJson(v)) << what;
    EXPECT_EQ(JsoncppCompact(v), utils::CompactJson(v)) << what;
}

Json::Value Strings(const std::vector<std::string>& texts) {
    Json::Value a(Json::arrayValue);
    for (const std::string& t : texts) a.append(t);
    return a;
}

// Plain values of every kind the writers format themselves.
std::vector<std::pair<std::string, Json::Value>> PlainValues() {
    std::vector<std::pair<std::string, Json::Value>> v = {
        {"null", Json::Value()},
        {"true", Json::Value(true)},
        {"false", Json::Value(false)},
        {"zero", Json::Value(0)},
        {"negative", Json::Value(-17)},
        {"int64 min", Json::Value(std::numeric_limits<Json::Int64>::min())},
        {"int64 max", Json::Value(std::numeric_limits<Json::Int64>::max())},
        {"uint64 max", Json::Value(std::numeric_limits<Json::UInt64>::max())},
        {"uint", Json::Value(Json::UInt(4000000000u))},
        {"0.1", Json::Value(0.1)},
        {"1e300", Json::Value(1e300)},
        {"-0.0", Json::Value(-0.0)},
        {"1/3", Json::Value(1.0 / 3)},
        {"integer as double", Json::Value(5.0)},
        {"big integer as double", Json::Value(123456789012345678.0)},
        {"1e16", Json::Value(1e16)},
        {"1e17", Json::Value(1e17)},
        {"1e-5", Json::Value(1e-5)},
        {"1e21", Json::Value(1e21)},
        {"smallest normal", Json::Value(std::numeric_limits<double>::min())},
        {"denormal", Json::Value(std::numeric_limits<double>::denorm_min())},
        {"largest", Json::Value(std::numeric_limits<double>::max())},
        {"-1.5e-7", Json::Value(-1.5e-7)},
        {"infinity", Json::Value(std::numeric_limits<double>::infinity())},
        {"-infinity", Json::Value(-std::numeric_limits<double>::infinity())},
        {"NaN", Json::Value(std::nan(""))},
        {"empty string", Json::Value("")},
        {"plain string", Json::Value("rtsp://10.0.0.1/live?x=1")},
        {"short escapes", Json::Value("q\" b\\ \b\f\n\r\t /")},
        {"control characters", Json::Value(std::string("\x01\x1f\x7f end", 7))},
        {"NUL inside", Json::Value(std::string("a\0b", 3))},
        {"two-byte UTF-8", Json::Value("h\xc3\xa9llo")},
        {"three-byte UTF-8", Json::Value("\xe6\x97\xa5\xe6\x9c\xac")},
        {"four-byte UTF-8", Json::Value("\xf0\x9f\x8e\xa5 cam")},
        {"C1 control", Json::Value("\xc2\x80")},
        {"lone continuation", Json::Value("a\x80z")},
        {"cut three-byte", Json::Value("\xe2\x82")},
        {"cut at the end", Json::Value("ab\xf0")},
        {"overlong", Json::Value("\xc0\x80x")},
        {"UTF-8 surrogate", Json::Value("\xed\xa0\x80")},
        {"beyond U+10FFFF", Json::Value("\xf4\x90\x80\x80 \xf5\x80\x80\x80 \xf7\xbf\xbf\xbf")},
        {"five-byte lead", Json::Value("\xf8\x88\x80\x80\x80")},
        {"no continuation", Json::Value("\xc3\x41!")},
        {"long plain string", Json::Value(std::string(300, 'x'))},
    };
    return v;
}

TEST(JsonText, GivenPlainValues_ThenStyledAndCompactTextEqualJsoncpps) {
    for (const auto& c : PlainValues()) {
        ExpectBothForms(c.second, c.first);
        // The same value inside an array, and as a member of an object.
        Json::Value a(Json::arrayValue);
        a.append(c.second);
        ExpectBothForms(a, c.first + " in an array");
        Json::Value o(Json::objectValue);
        o["k"] = c.second;
        ExpectBothForms(o, c.first + " in an object");
    }
    // All of them in one array: on several lines, each line formatted alike.
    Json::Value all(Json::arrayValue);
    for (const auto& c : PlainValues()) all.append(c.second);
    ExpectBothForms(all, "every plain value");
}

TEST(JsonText, GivenArraysAroundTheLineMargin_ThenLineBreaksEqualJsoncpps) {
    // A line "[ a, b ]" of n strings of the same length is 4 + 2 (n - 1) + n (len + 2)
    // long: every length from well under to well over 74 columns, at the top,
    // as a member and nested, and with a long value after the margin.
    for (int n = 1; n <= 26; ++n) {
        for (int len = 0; len <= 80; ++len) {
            const int line = 4 + 2 * (n - 1) + n * (len + 2);
            if (line < 60 || line > 90) continue;
            Json::Value a = Strings(std::vector<std::string>(n, std::string(len, 'a')));
            const std::string what = std::to_string(n) + " x " + std::to_string(len);
            ExpectBothForms(a, what);
            Json::Value o(Json::objectValue);
            o["member"] = a;
            o["nested"].append(a);
            o["nested"].append(Json::Value(Json::arrayValue));
            ExpectBothForms(o, what + " nested");
            Json::Value longTail = a;
            longTail.append(std::string(200, 'z'));
            ExpectBothForms(longTail, what + " long tail");
        }
    }
    // 24 values stay on a line, 25 never do.
    for (int n : {24, 25, 26}) {
        Json::Value a(Json::arrayValue);
        for (int i = 0; i < n; ++i) a.append(i % 10);
        ExpectBothForms(a, std::to_string(n) + " digits");
    }
}

TEST(JsonText, GivenContainers_ThenLayoutEqualsJsoncpps) {
    Json::Value sparse(Json::arrayValue);
    sparse[5] = 1;
    sparse[2] = "two";
    Json::Value gaps(Json::arrayValue);
    gaps[40] = Json::Value(Json::objectValue);
    gaps[40]["x"] = 1;
    Json::Value oddNames(Json::objectValue);
    oddNames["quote\"name"] = 1;
    oddNames["\xc3\xa9t\xc3\xa9"] = 2;
    oddNames[std::string("nul\0inside", 10)] = 3;
    oddNames[""] = 4;
    Json::Value deep = 1;
    for (int i = 0; i < 40; ++i) {
        Json::Value outer(i % 2 ? Json::arrayValue : Json::objectValue);
        if (i % 2)
            outer.append(deep);
        else
            outer["d"] = deep;
        deep = outer;
    }
    const std::vector<std::pair<std::string, Json::Value>> values = {
        {"empty array", Json::Value(Json::arrayValue)},
        {"empty object", Json::Value(Json::objectValue)},
        {"sparse array", sparse},
        {"array with a late object", gaps},
        {"odd names", oddNames},
        {"deep nesting", deep},
    };
    for (const auto& c : values) ExpectBothForms(c.second, c.first);

    const char* const texts[] = {
        "[[], {}, [], 1]",
        "[[1, 2], [3]]",
        "[[[]]]",
        "[{}, {\"a\": []}]",
        "[{\"a\": 1}, {\"b\": [1, 2, {\"c\": null}]}]",
        "{\"a\": {}, \"b\": [], \"c\": {\"d\": [true, false, null, 1.5, -2, \"x\"]}}",
        "{\"schedule\": [{\"dayOfWeek\": \"mo\", \"begin\": 0, \"end\": 43200, \"action\": \"rec_c\"}],"
        " \"streams\": [[1, 0], [2, 1]], \"geometry\": [10, 20, 800, 600]}",
    };
    for (const char* text : texts) {
        Json::Value v;
        ASSERT_TRUE(Json::Reader().parse(text, v)) << text;
        ExpectBothForms(v, text);
    }
}

TEST(JsonText, GivenDocumentsWithComments_ThenStyledTextKeepsThemAsJsoncppDoes) {
    const char* const texts[] = {
        "// before the root\n{\"a\": 1}",
        "{\n  // before a\n  \"a\": 1, // after a\n  \"b\": [1, /* in b */ 2],\n  /* c */ \"c\": {\"d\": true}\n}",
        "{\"a\": [1, 2 // after two\n]}",
        "{\"a\": [\n // one\n // two\n 1]}",
        "[1, 2]\n// after the root",
        "{\"a\": {\"b\": 1 /* x */}, \"c\": [{\"d\": 2} // e\n]}",
        "{\"a\": 1 // ends in a blank \n, \"b\": [3, 4]}",
    };
    for (const char* text : texts) {
        Json::Value v;
        ASSERT_TRUE(Json::Reader().parse(text, v, true)) << text;
        EXPECT_EQ(JsoncppStyled(v), utils::StyledJson(v)) << text;
    }
}

// The compact text is written through room the string is given ahead: after
// text already there, with room to spare or none, in pieces short and long
// (past the largest step of room), the string holds the old text and the new
// one and nothing else.
TEST(JsonText, GivenTextAlreadyThere_WhenCompactTextIsAppended_ThenBothAreKeptWhole) {
    Json::Value doc(Json::objectValue);
    for (int i = 0; i < 300; ++i) doc["k" + std::to_string(1000 + i)] = i % 3 ? Json::Value(i) : Json::Value("v");
    doc["long"] = std::string(5000, 'L');
    doc["middle"] = std::string(3000, 'M');
    doc["quoted long"] = std::string(4500, 'q') + "\"\n" + std::string(4500, 'Q');
    doc["list"].append(std::string(10000, 'x'));
    doc["list"].append(1);
    const struct {
        std::string before;
        size_t room;
    } cases[] = {{"", 0}, {"x", 0}, {std::string(300, 'p'), 100000}};
    for (const auto& c : cases) {
        const auto fresh = [&c] {
            std::string s;
            s.reserve(c.room);
            s = c.before;
            return s;
        };
        std::string out = fresh();
        utils::AppendCompactJson(doc, &out);
        EXPECT_EQ(c.before + JsoncppCompact(doc), out) << c.before.size();
        out = fresh();
        std::vector<std::string> names;
        utils::AppendCompactJsonObject(doc, &out, [&names](const char* name, const char* nameEnd, const Json::Value&) {
            names.emplace_back(name, nameEnd);
        });
        EXPECT_EQ(c.before + JsoncppCompact(doc), out) << c.before.size();
        EXPECT_EQ(doc.getMemberNames(), names);
        out = fresh();
        utils::AppendJsonString("a\"b", 3, &out);
        EXPECT_EQ(c.before + "\"a\\\"b\"", out);
    }
}

TEST(JsonText, GivenAReserve_ThenTheTextIsTheSame) {
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse("{\"a\": [1, 2, {\"b\": \"c\"}]}", v));
    EXPECT_EQ(utils::StyledJson(v), utils::StyledJson(v, 1 << 20));
    EXPECT_EQ(JsoncppStyled(v), utils::StyledJson(v, 3));
}

// The text grows many times while it is written, at every kind of place:
// inside a line of an array that is then moved into lines, in a string with
// escapes, in a comment.
TEST(JsonText, GivenADocumentFarLongerThanItsFirstRoom_ThenTheTextIsJsoncpps) {
    Json::Value root(Json::arrayValue);
    for (int i = 0; i < 3000; ++i) {
        Json::Value o(Json::objectValue);
        Json::Value near(Json::arrayValue);
        for (int k = 0; k < 18 + i % 8; ++k) near.append(k * (i % 5 + 1));
        o["near"] = near;
        o["text"] = std::string(i % 40, 'x') + "\"\n\xc3\xa9";
        o["n"]["m"] = i * 0.5;
        if (i % 7 == 0) o["text"].setComment(std::string("// c") + std::to_string(i), Json::commentAfterOnSameLine);
        root.append(o);
    }
    for (size_t reserve : {size_t(0), size_t(100), size_t(70000)})
        EXPECT_EQ(JsoncppStyled(root), utils::StyledJson(root, reserve)) << "reserve " << reserve;
}

// Every byte that needs an escape (and those around the edges of each class)
// at every place of texts of 0 to 40 bytes and of some around the long
// steps of 64, one or two of them: the scan stops at the first, whichever
// way the text is split into chunks.
TEST(JsonText, GivenEscapeBytesAnywhere_ThenTheScanStopsAtTheFirst) {
    const unsigned char kBytes[] = {0x00, 0x01, 0x1f, 0x20, 0x21, '"',  '\\', '!',
                                    '#',  '[',  ']',  0x7e, 0x7f, 0x80, 0xc3, 0xff};
    const auto needs = [](unsigned char c) { return c < 0x20 || c >= 0x80 || c == '"' || c == '\\'; };
    std::vector<size_t> sizes;
    for (size_t size = 0; size <= 40; ++size) sizes.push_back(size);
    for (size_t size : {63, 64, 65, 127, 128, 129, 200}) sizes.push_back(size);
    for (size_t size : sizes) {
        for (unsigned char first : kBytes) {
            for (unsigned char second : kBytes) {
                for (size_t at = 0; at < size; ++at) {
                    // A plain filler, a byte under test at "at" and another one later.
                    std::string text(size, 'a');
                    text[at] = static_cast<char>(first);
                    const size_t later = at + (size - at) / 2;
                    if (later > at) text[later] = static_cast<char>(second);
                    size_t expected = size;
                    for (size_t i = 0; i < size; ++i)
                        if (needs(static_cast<unsigned char>(text[i]))) {
                            expected = i;
                            break;
                        }
                    const char* begin = text.data();
                    ASSERT_EQ(expected, static_cast<size_t>(utils::FindJsonEscapeByte(begin, begin + size) - begin))
                        << "size " << size << " at " << at << " bytes " << int(first) << ", " << int(second);
                }
            }
        }
    }
}

}  // namespace
