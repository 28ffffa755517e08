// Conversions of ONVIF texts, the prefix-blind element search, and the
// bounds an answer must keep before any parser reads it.
#include <gtest/gtest.h>

#include <kvtest/log_capture.h>

#include "onvif_utils/OnvifCommon.h"
#include "onvif_utils/onvif_xml.h"

namespace {

using namespace onvif_utils;
using namespace onvif_utils::impl;
using namespace onvif_utils::impl::parser;

TEST(OnvifConversions, GivenDateTimeTexts_ThenParseTimeReadsZonesAndFractionsAndRefusesTheRest) {
    struct Case {
        const char* text;
        time_t expected;
    } cases[] = {
        {"2021-03-04T05:06:07Z", 1614834367},
        {"2021-03-04T05:06:07.250Z", 1614834367},
        {"2021-03-04T05:06:07", 1614834367},          // no zone: UTC
        {"2021-03-04T08:06:07+03:00", 1614834367},
        {"2021-03-04T02:06:07-03:00", 1614834367},
        {"2021-03-04T05:36:07.5+0030", 1614834367},
        {"2021-3-4T5:6:7Z", 1614834367},
        {"2021-03-04", 0},
        {"2021-03-04t05:06:07Z", 0},
        {"2021-03-04TT05:06:07Z", 0},
        {"2021-03-04T05:06:07+3x", 0},
        {"abcd-ef-ghTij:kl:mnZ", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, ParseTime(c.text)) << c.text;
}

TEST(OnvifConversions, GivenDurations_ThenSecondsAreCountedAndBadTextsLogged) {
    struct Case {
        const char* text;
        long expected;
    } cases[] = {
        {"PT10S", 10}, {"P1DT2H", 93600}, {"PT5M", 300}, {"P1Y", 31536000}, {"PT1.5S", 1}, {"P2M", 5184000},
        {"PT60S", 60}, {"PT0S", 0},       {"PT", 0},     {"10S", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, ParseDuration(c.text)) << c.text;
    std::string endless = "P";
    for (int i = 0; i < 200; ++i) endless += "2147483647Y";
    kvtest::LogCapture log({"utils"});
    EXPECT_EQ(0, ParseDuration(endless));
    EXPECT_TRUE(log.Contains("Duration out of range!="));
    EXPECT_EQ(0, ParseDuration("PT"));
    EXPECT_EQ(0, ParseDuration("10S"));
    EXPECT_TRUE(log.Has("<onvif_utils::ParseDuration()> Empty duration or bad format!=`PT'"));
    EXPECT_TRUE(log.Has("<onvif_utils::ParseDuration()> Bad format!=`10S'"));
}

TEST(OnvifConversions, GivenNumbers_ThenTheyAreWrittenAndReadAsStreamsDo) {
    EXPECT_EQ("", MakeDuration(0));
    EXPECT_EQ("", MakeDurationMs(0));
    EXPECT_EQ("PT1M30S", MakeDuration(90));
    EXPECT_EQ("PT59.999S", MakeDurationMs(59999));
    EXPECT_EQ("PT1H1M1.001S", MakeDurationMs(3661001));
    EXPECT_EQ("PT25H", MakeDuration(25 * 3600));
    EXPECT_EQ("1.500", ConvertToString(1.5, true, 3));
    EXPECT_EQ("1.5", ConvertToString(1.5, false, 5));
    EXPECT_EQ("7.6543e+06", ConvertToString(7654321.0, false, 5));
    EXPECT_EQ(12, ConvertFromString<int>("12abc"));
    EXPECT_EQ(7, ConvertFromString<int>(" 7"));
    EXPECT_EQ(0, ConvertFromString<int>("abc"));
    EXPECT_EQ(0, ConvertFromString<int>(""));
}

TEST(OnvifXmlSearch, GivenPrefixedTrees_ThenTheNearestLocalNameWinsAndMatchesAreNotEntered) {
    EXPECT_EQ("Name", cutPrefix("tt:Name"));
    EXPECT_EQ("Name", cutPrefix("Name"));
    EXPECT_EQ("b:c", cutPrefix("a:b:c"));
    EXPECT_EQ("x", cutPrefix(":x"));

    Tree tree;
    ReadAnswer("<e:Body><f:Fault><f:Code><f:Value>deep</f:Value></f:Code></f:Fault><Value>near</Value>"
               "<x:List><x:Item token=\"a\"><x:Item>inner</x:Item></x:Item><x:Item token=\"b\"/></x:List></e:Body>",
               tree);
    Tree* body = recursive_find_string(tree, "Body");
    ASSERT_TRUE(body);
    EXPECT_EQ("near", recursive_find_string(*body, "Value")->data());
    EXPECT_EQ(nullptr, recursive_find_string(*body, "f:Value"));
    EXPECT_EQ(2u, recursive_find_all_string(*body, "Item").size());
    // An attribute is found like an element when no element of the name comes first.
    EXPECT_EQ("a", recursive_find_string(*body, "token")->data());
}

TEST(OnvifXmlSearch, GivenAnswersBeyondTheBounds_ThenReadAnswerRefusesThemNamingWhy) {
    struct Case {
        std::string text;
        const char* why;
    } cases[] = {
        {"<a>" + std::string(kMaxAnswerBytes, ' ') + "</a>", "larger than"},
        {std::string(200, '<') , "unterminated"},
        {[] {
             std::string s;
             for (int i = 0; i <= kMaxAnswerDepth; ++i) s += "<a>";
             for (int i = 0; i <= kMaxAnswerDepth; ++i) s += "</a>";
             return s;
         }(),
         "nested deeper"},
        {"<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"xx\">]><a>&x;</a>", "DOCTYPE"},
        {"<a><b></a>", "malformed XML"},
    };
    for (const Case& c : cases) {
        Tree tree;
        try {
            ReadAnswer(c.text, tree);
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 80);
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.why)) << e.what();
        }
    }
    // Depth at the limit, comments, CDATA and quoted brackets are fine.
    std::string deep;
    for (int i = 0; i < kMaxAnswerDepth; ++i) deep += "<a x='>'>";
    deep += "<!-- <b> --><![CDATA[<c>]]>";
    for (int i = 0; i < kMaxAnswerDepth; ++i) deep += "</a>";
    Tree tree;
    EXPECT_NO_THROW(ReadAnswer(deep, tree));
}

TEST(OnvifLogExcerpt, GivenLongAnswersWithControlCharacters_ThenTheLogHoldsTwoKiBEscaped) {
    const std::string excerpt = LogExcerpt("a\nb\x01" + std::string(5000, 'x'));
    EXPECT_EQ(0u, excerpt.find("a\\x0ab\\x01xxx"));
    EXPECT_LT(excerpt.size(), 2200u);
    EXPECT_NE(std::string::npos, excerpt.find("more bytes"));
}

TEST(OnvifTopics, GivenTheTable_ThenDeclarationsPrefixesAndStrippedPathsFollowIt) {
    EXPECT_EQ("xmlns=\"http://www.onvif.org/ver10/schema\"", TopicToString(Topic::Schema, false));
    EXPECT_EQ("xmlns:tns1=\"http://www.onvif.org/ver10/topics\"", TopicToString(Topic::Topics, true));
    EXPECT_EQ("xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\" "
              "xmlns:wsa=\"http://www.w3.org/2005/08/addressing\" xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\"",
              TopicToString(113u, true));
    EXPECT_EQ("", TopicToString(0u, true));
    EXPECT_EQ("", TopicToString(4096u, true));
    EXPECT_EQ(Topic::Schema, StringToTopic("tt"));
    EXPECT_EQ(Topic::Device, StringToTopic("device"));
    EXPECT_EQ(Topic::BaseNotification, StringToTopic("wsnt"));
    for (const char* none : {"TT", " tt", "", "http://www.onvif.org/ver10/schema"})
        EXPECT_EQ(Topic::None, StringToTopic(none)) << none;
    EXPECT_EQ("", TopicPrefix(static_cast<Topic>(3)));
    EXPECT_EQ("", TopicUrl(Topic::None));
    EXPECT_EQ("RecordingHistory/Recording/State", StripTopicFromNamespaces("tns1:RecordingHistory/Recording/State"));
    EXPECT_EQ("c/d", StripTopicFromNamespaces("a:b:c/d"));
    EXPECT_EQ("", StripTopicFromNamespaces("///"));
    EXPECT_EQ("a/b", StripTopicFromNamespaces("a/x:/b/"));
    std::set<CustomTopic> set;
    set.insert({"tns1", "u1", "RuleEngine", Topic::Topics});
    set.insert({"v", "u2", "RuleEngine", Topic::None});
    ASSERT_EQ(1u, set.size());
    EXPECT_EQ("tns1", set.begin()->prefix);
}

}  // namespace
