#include <gtest/gtest.h>

#include "utils/sockaddr.h"
#include "utils/string_pair_list.h"
#include "utils/secret_text.h"
#include "utils/url.h"

namespace {

using utils::Url;

TEST(UrlTest, GivenEmptyText_ThenEveryComponentIsEmptyAndTargetIsSlash) {
    Url url("", true);
    EXPECT_EQ("", url.Scheme());
    EXPECT_EQ("", url.Host());
    EXPECT_EQ("", url.ToString());
    EXPECT_EQ("/", url.Uri());
    EXPECT_TRUE(url.PathSegments().empty());
}

TEST(UrlTest, GivenFullRtspUrl_ThenComponentsAreRawTexts) {
    Url url("rtsp://user@10.0.0.5:554/live/ch1?x=1#f", true);
    EXPECT_EQ("rtsp", url.Scheme());
    EXPECT_EQ("user", url.UserInfo());
    EXPECT_EQ("10.0.0.5", url.Host());
    EXPECT_EQ("554", url.Port());
    EXPECT_EQ(554u, url.Port(80u));
    EXPECT_EQ("live/ch1", url.Path());
    EXPECT_EQ((std::vector<std::string>{"live", "ch1"}), url.PathSegments());
    EXPECT_EQ("x=1", url.Query());
    EXPECT_EQ("f", url.Fragment());
    EXPECT_EQ("/live/ch1?x=1#f", url.Uri());
    EXPECT_TRUE(url.IsIPv4());
    EXPECT_FALSE(url.IsIPv6());
}

TEST(UrlTest, GivenIpv6LiteralAndNoPort_ThenHostIsUnbracketedAndDefaultsApply) {
    Url url("http://[::1]/a", true);
    EXPECT_EQ("::1", url.Host());
    EXPECT_TRUE(url.IsIPv6());
    EXPECT_EQ("80", url.Port("80"));
    EXPECT_EQ(443u, url.Port(443u));
}

TEST(UrlTest, GivenSpaceInHost_WhenParsed_ThenThrowsAndParseKeepsOldValue) {
    try {
        Url bad("http://a b/", true);
        FAIL() << "no exception";
    } catch (const utils::UrlParserError& e) {
        EXPECT_STREQ("failed to parse URL: 'http://a b/'", e.what());
    }
    Url url("http://good/x", true);
    EXPECT_FALSE(url.Parse("http://a b/", true));
    EXPECT_EQ("good", url.Host());
}

TEST(UrlTest, GivenUnnormalisedCapitals_WhenCopied_ThenCopyIsNormalised) {
    Url original("http://EXAMPLE.com/a", false);
    Url copy(original);
    EXPECT_EQ("http://EXAMPLE.com/a", original.ToString());
    EXPECT_EQ("http://example.com/a", copy.ToString());
}

TEST(UrlTextTest, EscapeAndUnescape) {
    EXPECT_EQ("a%20b%2Fc~", utils::UrlEscape("a b/c~"));
    EXPECT_EQ("a b/c", utils::UrlUnescape("a+b%2Fc"));
    EXPECT_EQ("%zz", utils::UrlUnescape("%zz"));
    EXPECT_EQ("%0D%0A", utils::UrlEscape("\r\n"));
    EXPECT_EQ("", utils::UrlEscape(""));
}

TEST(UrlTextTest, UserInfo) {
    EXPECT_EQ("viewer", utils::BuildUserInfo("viewer", ""));
    EXPECT_EQ("", utils::BuildUserInfo("", "pw"));
    EXPECT_EQ(":p%40w", utils::MakeUrlEscapedUserInfo("", "p@w"));
    std::string user, password;
    utils::ParseUrlEscapedUserInfo("us%3Ar:p%40ss:x", &user, &password);
    EXPECT_EQ("us:r", user);
    EXPECT_EQ("p@ss:x", password);
}

// What a user types into a camera's address is taken as typed where that
// is unambiguous: the result parses, and its parts decode to what was typed.
TEST(UrlTextTest, GivenTypedUrls_ThenEscapeTypedUrlMakesThemParseWithTheirMeaning) {
    struct Case {
        std::string typed, escaped, user, password, path;
    };
    const std::vector<Case> cases = {
        {"rtsp://admin:pa\xE2\x82\xACs!@10.0.0.5:554/live", "rtsp://admin:pa%E2%82%ACs!@10.0.0.5:554/live", "admin",
         "pa\xE2\x82\xACs!", "live"},
        {"onvif-ptz://admin:p@ss w%rd@127.0.0.1:80", "onvif-ptz://admin:p%40ss%20w%25rd@127.0.0.1:80", "admin",
         "p@ss w%rd", ""},
        {"file:///srv/media/My clip \xC3\x9C.mp4", "file:///srv/media/My%20clip%20%C3%9C.mp4", "", "",
         "srv/media/My clip \xC3\x9C.mp4"},
        {"rtsp://u:%41b@h/a%20b?x={1}", "rtsp://u:%41b@h/a%20b?x=%7B1%7D", "u", "Ab", "a b"},
        // Already a URL: unchanged, but for the "+" of a password.
        {"rtsp://u:p!$&'()*+,;=:x@h:554/p+;a=1?q=1&r=2#f", "rtsp://u:p!$&'()*%2B,;=:x@h:554/p+;a=1?q=1&r=2#f", "u",
         "p!$&'()*+,;=:x", "p ;a=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string escaped = utils::EscapeTypedUrl(c.typed);
        EXPECT_EQ(c.escaped, escaped);
        Url url;
        ASSERT_TRUE(url.Parse(escaped, true));
        std::string user, password;
        utils::ParseUrlEscapedUserInfo(url.UserInfo(), &user, &password);
        EXPECT_EQ(c.user, user);
        EXPECT_EQ(c.password, password);
        EXPECT_EQ(c.path, utils::UrlUnescape(url.Path()));
    }
    // A control character stays, for the checks to refuse it; a "/" in the
    // password still ends the host part, as it always does.
    EXPECT_EQ("rtsp://u:a\nb@h/", utils::EscapeTypedUrl("rtsp://u:a\nb@h/"));
    EXPECT_FALSE(Url().Parse(utils::EscapeTypedUrl("rtsp://u:a\nb@h/"), true));
    EXPECT_EQ("rtsp://u:a/b@h/", utils::EscapeTypedUrl("rtsp://u:a/b@h/"));
}

TEST(UrlTextTest, BuildUrl) {
    EXPECT_EQ("http://[fe80::1]:8080/a/b", utils::BuildUrl("http", "", "fe80::1", "8080", "/a/b", "", ""));
    EXPECT_EQ("host/", utils::BuildUrl("", "", "host", "", "", "", ""));
    EXPECT_EQ("rtsp://u:p@h:1/x?q#f", utils::BuildUrl("rtsp", "u:p", "h//", "1", "//x", "q", "f"));
    EXPECT_EQ("http://cam/x", utils::ModifyUrlUserInfo("http://old:pw@cam/x", "", ""));
    EXPECT_EQ("http://a:b@cam/x", utils::SetUrlUserInfoIfNotExist("http://cam/x", "a", "b"));
    EXPECT_EQ("http://o@cam/x", utils::SetUrlUserInfoIfNotExist("http://o@cam/x", "a", "b"));
    EXPECT_EQ("http://cam:81/x", utils::ModifyUrlPort("http://cam:80/x", "81"));
    EXPECT_EQ("not a url", utils::ModifyUrlPort("not a url", "81"));
}

TEST(UrlTextTest, PrepareUrlForLoggingHidesPasswords) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"rtsp://user:secret@10.0.0.1:554/live", "rtsp://user:*password*@10.0.0.1:554/live"},
        {"http://user@cam/", "http://user:*password*@cam"},
        {"http://:secret@cam/a", "http://cam/a"},
        {"http://cam/a", "http://cam/a"},
        // Text that is not a URL still loses its password.
        {"rtsp://admin:p w@10.0.0.1/live", "rtsp://admin:*password*@10.0.0.1/live"},
        {"rtsp://admin:s3cr%t@cam name/x", "rtsp://admin:*password*@cam name/x"},
        {"rtsp://admin:p:a@s%2Fs@127.0.0.1:30557/x", "rtsp://admin:*password*@127.0.0.1:30557/x"},
        {"plain text", "plain text"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, utils::PrepareUrlForLogging(c.in)) << c.in;
}

// The user information ends at the last "@" of the authority, as the URL is
// opened: a password with a raw "@" or ":" is hidden whole, in a URL alone
// and in a line that holds several.
TEST(UrlTextTest, MaskUrlPasswordHidesAPasswordWithRawAtSigns) {
    struct Case {
        const char* in;
        const char* url;   // MaskUrlPassword; null: not one URL
        const char* text;  // MaskUrlPasswordsInText
    } cases[] = {
        {"rtsp://admin:p:a@s%2Fs@127.0.0.1:30557/x", "rtsp://admin:***@127.0.0.1:30557/x",
         "rtsp://admin:***@127.0.0.1:30557/x"},
        {"rtsp://u:pw@h", "rtsp://u:***@h", "rtsp://u:***@h"},
        {"rtsp://u@h/x", "rtsp://u@h/x", "rtsp://u@h/x"},
        {"rtsp://u:@h/x", "rtsp://u:@h/x", "rtsp://u:@h/x"},
        {"rtsp://h/x?a=b@c", "rtsp://h/x?a=b@c", "rtsp://h/x?a=b@c"},
        {"open 'rtsp://a:b@c@h/1' and http://x:y@z:8/ failed: e@mail", nullptr,
         "open 'rtsp://a:***@h/1' and http://x:***@z:8/ failed: e@mail"},
        {"rtsp://u:****@h/x", "rtsp://u:***@h/x", "rtsp://u:****@h/x"},
        {"no address here", "no address here", "no address here"},
    };
    for (const Case& c : cases) {
        if (c.url) {
            EXPECT_EQ(c.url, utils::MaskUrlPassword(c.in, "***")) << c.in;
        }
        EXPECT_EQ(c.text, utils::MaskUrlPasswordsInText(c.in, "***")) << c.in;
    }
}

TEST(UrlTextTest, ResolveReferenceFollowsRfc3986) {
    struct Case {
        const char* base;
        const char* ref;
        const char* out;
    } cases[] = {
        {"http://u:p@h:81/a/b?x", "/c?d=1", "http://u:p@h:81/c?d=1"},
        {"http://h/a/b", "c", "http://h/a/c"},
        {"http://h/a/b", "../c", "http://h/c"},
        {"http://h/a/b", "//other/x", "http://other/x"},
        {"http://h/a/b", "https://x/y", "https://x/y"},
        {"http://h/a/b", "?q", "http://h/a/b?q"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(utils::ResolveUrlReference(c.base, c.ref, &out)) << c.ref;
        EXPECT_EQ(c.out, out) << c.ref;
    }
}

TEST(UrlTextTest, Queries) {
    utils::StringPairList pairs;
    ASSERT_TRUE(utils::ParseQuery("a=1&b=&c", &pairs));
    ASSERT_EQ(3u, pairs.Size());
    std::string k, v;
    pairs.Value(0, &k, &v);
    EXPECT_EQ("a", k);
    EXPECT_EQ("1", v);
    pairs.Value(2, &k, &v);
    EXPECT_EQ("c", k);
    EXPECT_EQ("", v);
    EXPECT_TRUE(utils::ParseQuery("", &pairs));
    EXPECT_EQ(0u, pairs.Size());

    utils::StringPairList out;
    out.AddValue("a b", "x&y");
    out.AddValue("e", "");
    EXPECT_EQ("a%20b=x%26y&e=", utils::BuildQueryString(out));
    EXPECT_EQ("5", utils::GetQueryParamFromString("userid=5", "id"));
    EXPECT_EQ("", utils::GetQueryParamFromString("id=1&x=id", "id"));
    EXPECT_EQ("2", utils::GetQueryParamFromString("a=1&b=2&c=3", "b"));
}

TEST(UrlTextTest, FilePaths) {
    EXPECT_EQ("file:///var/rec/a%20b.mp4", utils::FilePathToUrl("/var/rec/a b.mp4", "file"));
    EXPECT_EQ("file:///C:/rec/x.mp4", utils::FilePathToUrl("C:/rec/x.mp4", "file"));
    EXPECT_EQ("file:///c%3A/rec/x.mp4", utils::FilePathToUrl("c:/rec/x.mp4", "file"));
    EXPECT_EQ("file:///a/b/", utils::FilePathToUrl("//a//b/", "file"));
    EXPECT_EQ("/var/rec/a b.mp4", utils::UrlToFilePath("file:///var/rec/a%20b.mp4", true));
    EXPECT_EQ("", utils::UrlToFilePath("file://a b/x", true));
}

TEST(UrlTextTest, Ip4AddressText) {
    EXPECT_TRUE(utils::IsValidIp4Address("192.168.001.010"));
    for (const char* bad : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "1..2.3", "1.2.3.a", ""})
        EXPECT_FALSE(utils::IsValidIp4Address(bad)) << bad;
}

}  // namespace
