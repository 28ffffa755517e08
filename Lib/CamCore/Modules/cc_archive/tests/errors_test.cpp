#include <gtest/gtest.h>

#include "cc_archive/archive_errors.h"

using cc_archive::ArcErrorCodeToString;
using cc_archive::ArcErrorToString;

TEST(ArchiveErrors, CodesAndPlaybackEndTexts) {
    EXPECT_EQ(ArcErrorCodeToString(video_arch2::kOk), "ok");
    EXPECT_EQ(ArcErrorCodeToString(video_arch2::kCancelled), "canceled");
    EXPECT_EQ(ArcErrorCodeToString(static_cast<video_arch2::ErrorCode>(13)), "notimpl");
    EXPECT_EQ(ArcErrorCodeToString(video_arch2::kFailed), "fail");
    EXPECT_EQ(ArcErrorCodeToString(static_cast<video_arch2::ErrorCode>(15)), "unspec(15)");
    EXPECT_EQ(ArcErrorCodeToString(static_cast<video_arch2::ErrorCode>(42)), "unspec(42)");
    EXPECT_EQ(ArcErrorCodeToString(static_cast<video_arch2::ErrorCode>(-4)), "unspec(-4)");

    struct Case {
        int code;
        const char* text;
        const char* json;
    } cases[] = {
        {2, "", "{\"reason\":\"\",\"result\":\"eos\"}\n"},
        {42, "x", "{\"reason\":\"code=42, x\",\"result\":\"fail\"}\n"},
        {-4, "x", "{\"reason\":\"x\",\"result\":\"unspec(-4)\"}\n"},
        {4, "file \"a\" gone", "{\"reason\":\"file \\\"a\\\" gone\",\"result\":\"bad_record\"}\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ArcErrorToString(video_arch2::Error(c.code, c.text)), c.json) << c.code;
}
