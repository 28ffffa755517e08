// What the HTTP engine writes to the log: the trace lines, and never a password.
#include <string>

#include <gtest/gtest.h>

#include "kvtest/log_capture.h"
#include "kvtest/raw_http_server.h"
#include "utils/sync_http_request.h"

namespace {

TEST(HttpLoggingTest, TraceLinesNeverCarryThePassword) {
    kvtest::LogCapture log;
    kvtest::RawHttpServer raw;
    raw.SetReplies({
        {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n"},
        {"HTTP/1.1 302 Found\r\nLocation: http://admin:l0cation-pw@127.0.0.1:" + std::to_string(raw.port()) +
         "/next\r\nContent-Length: 0\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
    });
    utils::HttpRequestParams params;
    utils::SyncHttpRequest request(params);
    EXPECT_EQ(utils::SyncHttpRequest::Result(utils::AbstractHttpRequestCallback::HttpNoError, 200),
              request.HttpGet("http://admin:s3cret@127.0.0.1:" + std::to_string(raw.port()) + "/start", nullptr,
                              nullptr));

    auto lines = log.Lines();
    bool sawRequest = false, sawMask = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(std::string::npos, line.find("s3cret")) << line;
        EXPECT_EQ(std::string::npos, line.find("l0cation-pw")) << line;
        if (line.find("<utils::http_get> Perform request: host=`127.0.0.1'") == 0) sawRequest = true;
        if (line.find("admin:*password*@") != std::string::npos) sawMask = true;
    }
    EXPECT_TRUE(sawRequest);
    EXPECT_TRUE(sawMask);
    // The credentials did go out, as Basic, to the origin that asked.
    auto requests = raw.Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ(std::string::npos, requests[0].find("Authorization"));
    EXPECT_NE(std::string::npos, requests[1].find("Authorization: Basic "));
    EXPECT_NE(std::string::npos, requests[2].find("Authorization: Basic "));
}

}  // namespace
