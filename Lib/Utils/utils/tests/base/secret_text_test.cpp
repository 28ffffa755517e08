// Credentials out of log lines and replies, and client text kept on its line.
#include <gtest/gtest.h>

#include "utils/secret_text.h"

TEST(SecretText, GivenQueriesWithCredentialArguments_WhenMasked_ThenOnlyTheirValuesAreHidden) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"GET /status?authToken=abc&x=1", "GET /status?authToken=***&x=1"},
        {"/status?auth%54oken=abc", "/status?auth%54oken=***"},
        {"/status?%61%75%74%68%54%6F%6B%65%6E=abc#f", "/status?%61%75%74%68%54%6F%6B%65%6E=***#f"},
        {"rtsp://u:p@h/a?password=X&PWD=Y;Secret=Z&api_key=K&key=V&passwd=W x",
         "rtsp://u:p@h/a?password=***&PWD=***;Secret=***&api_key=***&key=***&passwd=*** x"},
        {"url: \"http://h/?sessionId=s1\" next", "url: \"http://h/?sessionId=***\" next"},
        {"/a?monkey=1&keyframe=2&x=&password=", "/a?monkey=1&keyframe=2&x=&password="},
        {"no query at all", "no query at all"},
        {"a & b = c", "a & b = c"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, utils::MaskQuerySecrets(c.in)) << c.in;
}

TEST(SecretText, GivenControlCharacters_WhenEscaped_ThenTheTextStaysOnOneLine) {
    EXPECT_EQ("a\\nb\\rc\\x1b[31m\\x07\\x7f\td", utils::EscapeControlChars("a\nb\rc\x1b[31m\x07\x7f\td\n"));
    EXPECT_EQ("plain", utils::EscapeControlChars("plain"));
    EXPECT_EQ("caf\xC3\xA9", utils::EscapeControlChars("caf\xC3\xA9"));
}
