#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "utils/json_text.h"

namespace {

// The same tree: types, values, offsets, member names and order.
void ExpectSameTree(const Json::Value& want, const Json::Value& got, const std::string& path) {
    ASSERT_EQ(want.type(), got.type()) << path;
    EXPECT_EQ(want.getOffsetStart(), got.getOffsetStart()) << path;
    EXPECT_EQ(want.getOffsetLimit(), got.getOffsetLimit()) << path;
    if (want.isObject()) {
        ASSERT_EQ(want.getMemberNames(), got.getMemberNames()) << path;
        for (const std::string& name : want.getMemberNames()) ExpectSameTree(want[name], got[name], path + "." + name);
    } else if (want.isArray()) {
        ASSERT_EQ(want.size(), got.size()) << path;
        for (Json::ArrayIndex i = 0; i < want.size(); ++i)
            ExpectSameTree(want[i], got[i], path + "[" + std::to_string(i) + "]");
    } else if (want.isDouble()) {
        // Bit for bit, so that -0.0 differs from 0.0.
        const double a = want.asDouble(), b = got.asDouble();
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a)) << path << ": " << a << " and " << b;
    } else {
        EXPECT_TRUE(want == got) << path;
    }
}

// ParseJson gives what jsoncpp's Reader (comments kept) gives: the result,
// the tree, the comments (in the styled text) and the error text.
void ExpectAsReader(const std::string& text, const utils::JsonLiterals* literals = nullptr) {
    Json::Reader reader;
    Json::Value want;
    const bool wantOk = reader.parse(text.data(), text.data() + text.size(), want, true);
    Json::Value got("untouched");
    std::string error;
    const bool ok = utils::ParseJson(text.data(), text.data() + text.size(), &got, &error, literals);
    ASSERT_EQ(wantOk, ok) << text;
    if (!ok) {
        EXPECT_EQ(reader.getFormattedErrorMessages(), error) << text;
        EXPECT_EQ(Json::Value("untouched"), got) << text;
        return;
    }
    ExpectSameTree(want, got, text);
    EXPECT_EQ(Json::StyledWriter().write(want), Json::StyledWriter().write(got)) << text;
}

TEST(JsonRead, GivenTextsOfEveryKind_ThenTheDocumentAndErrorsAreTheReaders) {
    const char* const texts[] = {
        // Plain documents.
        R"({"a": 1, "b": [true, false, null], "c": {"d": "e", "f": []}, "g": {}})",
        "  [ 1 ,2\t,\r\n3 ]  ",
        R"("just a text")",
        "17",
        "null",
        R"({"z": 1, "a": 2, "m": {"z": [], "a": {}}})",
        // A name given twice: the last value stays, whatever it replaces.
        R"({"a": 1, "b": 2, "a": "x"})",
        R"({"a": {"b": 1, "c": 2}, "a": {"d": 3}})",
        R"({"a": [1, 2, 3], "a": [4]})",
        // Integers at the edges of each type, and beyond them.
        "[0, -0, 2147483647, 2147483648, -2147483648, -2147483649, 4294967295, 4294967296]",
        "[9223372036854775807, 9223372036854775808, -9223372036854775808, -9223372036854775809]",
        "[18446744073709551615, 18446744073709551616, 99999999999999999999999]",
        // Reals.
        "[1.5, -0.0, 0.0, 1e2, 1E+2, 2.5e-3, 1e308, 123456789012345678901234567890.5, 0.1, 1e-307, 0e500]",
        "[4.9e-324, 2.2250738585072014e-308, 1e-400, 1e400, -1e400]",
        // Texts: escapes, UTF-8 as it is, NULs, surrogates paired and not.
        R"(["q\" b\\ s\/ \b\f\n\r\t", "\u00e9\u65e5\u0041", "\ud83c\udfa5 cam", "\u0000x"])",
        "[\"raw \xc3\xa9 \x01 bytes\", \"\"]",
        R"({"na\u0000me": 1, "k\"ey": 2})",
        R"(["\ud800"])",
        R"(["\udc00"])",
        R"(["\ud800\u0041"])",
        R"(["\ud800x"])",
        R"(["\uZZZZ"])",
        R"(["\x"])",
        // Comments.
        "// before\n{\"a\": 1 /* inside */, \"b\": 2 // after\n}\n",
        "[1, 2] // at the end",
        // What the Reader is lenient with, or refuses.
        "[01]", "[1.]", "[.5]", "[-]", "[+1]", "[1e]", "[1.5.3]", "[- 1]",
        "{} trailing", "[1,]", R"({"a": 1,})", R"({"": 1,})", "[1 2]", R"({"a" 1})", R"({a: 1})",
        "", "   ", "tru", "[nul]", "\"unclosed", "[\"a\\", "{\"a\":", "[", "]",
        "\xef\xbb\xbf{}",
        "[1, ",
    };
    // Names and texts among the literals, or not, make the same tree.
    const utils::JsonLiterals literals({"a", "b", "x", "d", "just a text", "", "a"});
    for (const char* t : texts) {
        ExpectAsReader(t);
        ExpectAsReader(t, &literals);
    }
    // A NUL byte inside a text and between values.
    ExpectAsReader(std::string("[\"a\0b\"]", 7));
    ExpectAsReader(std::string("[1,\0 2]", 7));
    // Deep nesting, within and beyond what this reader takes itself.
    for (int depth : {200, 300}) ExpectAsReader(std::string(depth, '[') + std::string(depth, ']'));
}

// Documents as the writers lay them out: styled, compact, every kind of
// value at many places.
TEST(JsonRead, GivenWrittenDocuments_ThenTheTreeIsTheReaders) {
    Json::Value root(Json::objectValue);
    for (int i = 0; i < 200; ++i) {
        Json::Value o(Json::objectValue);
        o["id"] = i;
        o["big"] = Json::UInt64(1) << (i % 64);
        o["neg"] = -Json::Int64(i) * 1000003;
        o["real"] = i / 7.0;
        o["name"] = "Camera \"" + std::to_string(i) + "\"\n\xc3\xa9";
        o["flag"] = i % 2 == 0;
        o["none"] = Json::Value();
        Json::Value& list = o["list"] = Json::Value(Json::arrayValue);
        for (int k = 0; k < i % 9; ++k) list.append(k % 3 ? Json::Value(k) : Json::Value("t" + std::to_string(k)));
        root["cameras"].append(o);
    }
    Json::FastWriter compact;
    for (const std::string& text : {Json::StyledWriter().write(root), compact.write(root)}) ExpectAsReader(text);
}

// A name or a text among the literals points to it, in the document and in
// its copies; the others are the document's own.
TEST(JsonRead, GivenLiterals_ThenTheDocumentPointsToThem) {
    static const char kName[] = "name";
    static const char kDay[] = "mo";
    const utils::JsonLiterals literals({kName, kDay});
    const std::string text = R"({"name": "mo", "other": "mo!", "list": [{"name": "x"}]})";
    Json::Value root;
    ASSERT_TRUE(utils::ParseJson(text.data(), text.data() + text.size(), &root, nullptr, &literals));
    const Json::Value copy = root;
    for (const Json::Value* doc : {static_cast<const Json::Value*>(&root), &copy}) {
        const char* b = nullptr;
        const char* e = nullptr;
        ASSERT_TRUE((*doc)["name"].getString(&b, &e));
        EXPECT_EQ(kDay, b);
        ASSERT_TRUE((*doc)["other"].getString(&b, &e));
        EXPECT_NE(kDay, b);
        EXPECT_EQ("mo!", std::string(b, e));
        const char* nameEnd = nullptr;
        EXPECT_EQ(kName, (*doc)["list"][0].begin().memberName(&nameEnd));
    }
    EXPECT_EQ(nullptr, literals.Find(kDay, kDay + 1));
    EXPECT_EQ(kName, literals.Find(text.data() + 2, text.data() + 6));
}

}  // namespace
