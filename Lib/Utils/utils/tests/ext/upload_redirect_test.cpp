// Multipart uploads and the request redirector moving real bytes between
// HTTP servers started here (nginx, python3 http.server handlers, socat).
#include <signal.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "kvtest/nginx.h"
#include "kvtest/raw_http_server.h"
#include "kvtest/socat.h"
#include "utils/http_redirector.h"
#include "utils/multipart_http.h"

namespace {

using utils::MultipartHttp::Part;
using utils::MultipartHttp::Request;

const char kUpOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nstored!";

std::string UpReply(int code, const char* phrase) {
    return "HTTP/1.1 " + std::to_string(code) + " " + phrase + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string UpPattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('A' + (i * 7) % 26));
    return s;
}

// Head and body of a recorded request.
void UpSplit(const std::string& request, std::string* head, std::string* body) {
    // The recorder writes the head with bare line feeds.
    size_t crlf = request.find("\r\n\r\n");
    size_t lf = request.find("\n\n");
    size_t end = std::min(crlf, lf);
    size_t len = end == lf ? 2 : 4;
    ASSERT_NE(std::string::npos, end) << request.substr(0, 200);
    *head = request.substr(0, end);
    *body = request.substr(end + len);
}

std::string UpHeader(const std::string& head, const std::string& name) {
    std::istringstream in(head);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
            line[name.size()] == ':')
            return line.substr(line.find_first_not_of(' ', name.size() + 1));
    }
    return {};
}

std::string UpDechunk(const std::string& body) {
    std::string out;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t eol = body.find("\r\n", pos);
        size_t size = std::stoul(body.substr(pos, eol - pos), nullptr, 16);
        if (size == 0) break;
        out += body.substr(eol + 2, size);
        pos = eol + 2 + size + 2;
    }
    return out;
}

bool UpSend(const boost::shared_ptr<Request>& r, Json::Value* result) {
    utils::ClientCancelWrapper<utils::StreamSocketClient> client;
    return utils::PerformMultipartSend(r, utils::HttpProxyInfo(), &client, *result, nullptr);
}

}  // namespace

TEST(MultipartUpload, GivenMemoryAndFileParts_WhenSent_ThenAnnouncedLengthIsTheExactBody) {
    ::signal(SIGPIPE, SIG_IGN);
    kvtest::TempDir dir;
    const std::string fileData = UpPattern(5000);
    kvtest::WriteFile(dir.file("photo.jpg"), fileData);
    kvtest::RawHttpServer server({{kUpOk}});
    auto r = boost::make_shared<Request>();
    r->request_method = "PUT";
    r->url = server.Url("/ISAPI/Intelligent/FDLib/FaceDataRecord");
    r->boundary = "abc123";
    r->parts.push_back(Part{"FaceDataRecord", "application/json", "", "{\"id\":1}"});
    r->parts.push_back(Part{"small", "", "", "xyz"});
    r->parts.push_back(Part{"FaceImage", "image/jpeg", dir.file("photo.jpg"), ""});
    Json::Value result;
    ASSERT_TRUE(UpSend(r, &result));
    ASSERT_EQ(1u, result.size());
    EXPECT_EQ(200, result[0]["http_code"].asInt());
    EXPECT_EQ("OK", result[0]["http_response_content"].asString());

    ASSERT_EQ(1u, server.Requests().size());
    std::string head, body;
    UpSplit(server.Requests()[0], &head, &body);
    const std::string b = "-----------------boundary-abc123";
    EXPECT_EQ("multipart/form-data; boundary=" + b, UpHeader(head, "Content-Type"));
    const std::string expected =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"FaceDataRecord\"; \r\nContent-Type: application/json\r\n"
        "Content-Length: 8\r\n\r\n{\"id\":1}\r\n"
        "--" + b + "\r\nContent-Disposition: form-data; name=\"small\"; \r\nContent-Type: application/octet-stream\r\n"
        "Content-Length: 3\r\n\r\nxyz\r\n"
        "--" + b + "\r\nContent-Disposition: form-data; name=\"FaceImage\";  filename=\"photo.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n\r\n" + fileData + "\r\n--" + b + "--";
    EXPECT_EQ(std::to_string(expected.size()), UpHeader(head, "Content-Length"));
    EXPECT_EQ(expected, body);
}

TEST(MultipartUpload, GivenRefusingServer_WhenSent_ThenFalseWithTheStatusAndBoundedRepeats) {
    ::signal(SIGPIPE, SIG_IGN);
    struct {
        int code;
        const char* phrase;
        size_t requests;  // a 401 is repeated (twice at most), each time with the whole body
    } cases[] = {{500, "Internal Server Error", 1}, {401, "Unauthorized", 3}, {404, "Not Found", 1}};
    for (auto& c : cases) {
        kvtest::RawHttpServer server({{UpReply(c.code, c.phrase)}});
        auto r = boost::make_shared<Request>();
        r->request_method = "POST";
        r->url = server.Url("/upload");
        r->parts.push_back(Part{"f", "", "", "payload"});
        Json::Value result;
        EXPECT_FALSE(UpSend(r, &result)) << c.code;
        ASSERT_EQ(c.requests, result.size()) << c.code;
        EXPECT_EQ(c.code, result[0]["http_code"].asInt());
        auto requests = server.Requests();
        ASSERT_EQ(c.requests, requests.size()) << c.code;
        for (auto& req : requests) {
            std::string head, body;
            UpSplit(req, &head, &body);
            EXPECT_EQ(std::to_string(body.size()), UpHeader(head, "Content-Length"));
            EXPECT_NE(std::string::npos, body.find("payload"));
        }
    }
}

TEST(MultipartUpload, GivenBadRequestsOrFiles_ThenErrorsAndNoHang) {
    ::signal(SIGPIPE, SIG_IGN);
    auto r = boost::make_shared<Request>();
    Json::Value result = "untouched";
    utils::ClientCancelWrapper<utils::StreamSocketClient> client;
    EXPECT_THROW(utils::PerformMultipartSend(nullptr, {}, &client, result, nullptr), std::runtime_error);
    r->request_method = "POST";
    r->url = "http://127.0.0.1:1/";
    EXPECT_THROW(utils::PerformMultipartSend(r, {}, &client, result, nullptr), std::runtime_error);  // no parts
    r->parts.push_back(Part{"", "", "/tmp/x", ""});
    try {
        utils::PerformMultipartSend(r, {}, &client, result, nullptr);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Error in request", e.what());
    }
    EXPECT_EQ("untouched", result.asString());

    // A file missing at sending time aborts the request.
    kvtest::RawHttpServer server({{kUpOk}});
    r->url = server.Url("/upload");
    r->parts.assign(1, Part{"f", "", "/nonexistent/file.bin", ""});
    utils::ClientCancelWrapper<utils::StreamSocketClient> client2;
    EXPECT_FALSE(utils::PerformMultipartSend(r, {}, &client2, result, nullptr));
}

TEST(MultipartUpload, GivenPeerClosingMidTransfer_ThenFalseWithoutHang) {
    ::signal(SIGPIPE, SIG_IGN);
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("big.bin"), UpPattern(8 << 20));
    int port = kvtest::FreeTcpPort();
    // fork: the fixture's readiness probe takes the first connection; without
    // it socat could end with the probe's before the upload connects.
    kvtest::SocatProcess peer({"TCP-LISTEN:" + std::to_string(port) + ",reuseaddr,fork,bind=127.0.0.1",
                               "SYSTEM:head -c 1000 >/dev/null"},
                              port);
    auto r = boost::make_shared<Request>();
    r->request_method = "POST";
    r->url = "http://127.0.0.1:" + std::to_string(port) + "/upload";
    r->parts.push_back(Part{"f", "", dir.file("big.bin"), ""});
    Json::Value result;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(UpSend(r, &result));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(MultipartUpload, GivenSocatCapture_ThenTheWireCarriesExactlyTheAnnouncedBytes) {
    kvtest::TempDir dir;
    int port = kvtest::FreeTcpPort();
    std::string capture = dir.file("wire.bin");
    // fork: the fixture's readiness probe takes the first connection.
    kvtest::SocatProcess peer({"-u", "TCP-LISTEN:" + std::to_string(port) + ",reuseaddr,fork,bind=127.0.0.1",
                               "OPEN:" + capture + ",creat,append"},
                              port);
    auto r = boost::make_shared<Request>();
    r->request_method = "POST";
    r->url = "http://127.0.0.1:" + std::to_string(port) + "/upload";
    r->parts.push_back(Part{"a", "text/plain", "", UpPattern(3000)});
    r->parts.push_back(Part{"b", "", "", "tail"});
    utils::ClientCancelWrapper<utils::StreamSocketClient> client;
    Json::Value result;
    bool ok = true;
    std::thread sender([&] { ok = utils::PerformMultipartSend(r, {}, &client, result, nullptr); });
    // socat never answers: once the whole head and the announced body are
    // on the wire, cancel the wait for the answer.
    auto complete = [&] {
        std::string wire = kvtest::ReadFile(capture);
        size_t end = wire.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        std::string length = UpHeader(wire.substr(0, end), "Content-Length");
        return !length.empty() && wire.size() >= end + 4 + std::stoul(length);
    };
    EXPECT_TRUE(kvtest::WaitUntil(complete));
    client.Cancel();
    sender.join();
    EXPECT_FALSE(ok);
    std::string wire = kvtest::ReadFile(capture);
    size_t end = wire.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, end);
    EXPECT_EQ(wire.size() - end - 4, std::stoul(UpHeader(wire.substr(0, end), "Content-Length")));
    EXPECT_EQ(0u, wire.find("POST /upload HTTP/1.1\r\n"));
}

TEST(HttpRedirector, GivenNginxSourceWithLength_WhenRelayed_ThenTargetGetsTheSameLengthAndBytes) {
    ::signal(SIGPIPE, SIG_IGN);
    kvtest::NginxServer nginx;
    const std::string data = UpPattern(300 * 1024 + 17);
    nginx.AddFile("lists/plates.csv", data);
    kvtest::RawHttpServer target({{kUpOk}});
    std::ostringstream reply;
    utils::HttpRequestRedirector redirector(&reply, "PUT", target.Url("/ISAPI/Traffic/list"), 30000, false);
    utils::ClientCancelWrapper<utils::StreamSocketClient> client;
    utils::PerformHttpRequestWithCallback(&client, "GET", nginx.Url("/lists/plates.csv"), utils::HttpRequestParams(),
                                          &redirector);
    EXPECT_EQ(200, redirector.statusCode);
    EXPECT_EQ(utils::AbstractHttpRequestCallback::HttpNoError, redirector.error);
    EXPECT_EQ(200, redirector.GetSenderCallback()->statusCode);
    EXPECT_TRUE(redirector.GetSenderCallback()->completed);
    EXPECT_EQ("stored!", reply.str());
    ASSERT_EQ(1u, target.Requests().size());
    std::string head, body;
    UpSplit(target.Requests()[0], &head, &body);
    EXPECT_EQ(0u, head.find("PUT /ISAPI/Traffic/list HTTP/1.1"));
    EXPECT_EQ(std::to_string(data.size()), UpHeader(head, "Content-Length"));
    EXPECT_EQ(data, body);
}

TEST(HttpRedirector, GivenSourcesWithoutLength_ThenChunkedOrRangeTotalAndFormsWrapping) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::string data = UpPattern(5000);
    std::string chunkedSource = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (size_t off = 0; off < data.size(); off += 1500) {
        std::string piece = data.substr(off, 1500);
        char hex[16];
        std::snprintf(hex, sizeof(hex), "%zx", piece.size());
        chunkedSource += std::string(hex) + "\r\n" + piece + "\r\n";
    }
    chunkedSource += "0\r\n\r\n";
    const std::string rangeSource =
        "HTTP/1.1 200 OK\r\nContent-Range: bytes 0-99/100\r\nConnection: close\r\n\r\n" + data.substr(0, 100);
    const std::string lengthSource =
        "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n" + data.substr(0, 10);
    struct {
        const char* what;
        std::string source;
        bool forms;
        std::string payload;
        bool chunked;
        bool forceChunked;
    } cases[] = {
        {"no length: chunked", chunkedSource, false, data, true, false},
        {"range total", rangeSource, false, data.substr(0, 100), false, false},
        {"forms with length", lengthSource, true, data.substr(0, 10), false, false},
        {"forms chunked", chunkedSource, true, data, true, false},
        {"chunked asked for", lengthSource, false, data.substr(0, 10), true, true},
    };
    for (auto& c : cases) {
        kvtest::RawHttpServer source({{c.source}});
        kvtest::RawHttpServer target({{kUpOk}});
        std::ostringstream reply;
        utils::HttpRequestRedirector redirector(&reply, "POST", (c.forms ? "@" : "") + target.Url("/cgi-bin/upload"),
                                                120000, c.forceChunked);
        utils::ClientCancelWrapper<utils::StreamSocketClient> client;
        utils::PerformHttpRequestWithCallback(&client, "GET", source.Url("/list"), utils::HttpRequestParams(),
                                              &redirector);
        EXPECT_EQ(200, redirector.GetSenderCallback()->statusCode) << c.what;
        ASSERT_EQ(1u, target.Requests().size()) << c.what << target.Log();
        std::string head, body;
        UpSplit(target.Requests()[0], &head, &body);
        if (c.chunked) {
            EXPECT_EQ("chunked", UpHeader(head, "Transfer-Encoding")) << c.what;
            EXPECT_EQ("", UpHeader(head, "Content-Length")) << c.what;
            EXPECT_EQ(body.size() - 5, body.rfind("0\r\n\r\n")) << c.what;  // ends with the last chunk
            body = UpDechunk(body);
        } else {
            EXPECT_EQ(std::to_string(body.size()), UpHeader(head, "Content-Length")) << c.what;
        }
        if (c.forms) {
            std::string type = UpHeader(head, "Content-Type");
            ASSERT_EQ(0u, type.find("multipart/form-data; boundary=")) << c.what;
            std::string b = type.substr(type.find('=') + 1);
            EXPECT_EQ(16u, b.size());
            EXPECT_EQ("--" + b +
                          "\r\nContent-Disposition: form-data; name=\"data\"; filename=\"data.bin\"\r\n"
                          "Content-Type: application/octet-stream\r\n\r\n" + c.payload + "\r\n--" + b + "--",
                      body)
                << c.what;
        } else {
            EXPECT_EQ(c.payload, body) << c.what;
        }
    }
}

TEST(HttpRedirector, GivenRefusedSourceOrDeadTarget_ThenNoTransferAndErrorsReported) {
    ::signal(SIGPIPE, SIG_IGN);
    kvtest::NginxServer nginx;
    kvtest::RawHttpServer target({{kUpOk}});
    {
        std::ostringstream reply;
        utils::HttpRequestRedirector redirector(&reply, "POST", target.Url("/up"), 30000, false);
        utils::ClientCancelWrapper<utils::StreamSocketClient> client;
        utils::PerformHttpRequestWithCallback(&client, "GET", nginx.Url("/missing.csv"), utils::HttpRequestParams(),
                                              &redirector);
        EXPECT_EQ(-1, redirector.statusCode);
        EXPECT_EQ(-1, redirector.GetSenderCallback()->statusCode);
        EXPECT_FALSE(redirector.GetSenderCallback()->completed);
    }
    EXPECT_EQ(0u, target.Requests().size());

    nginx.AddFile("big.bin", UpPattern(4 << 20));
    int deadPort = kvtest::FreeTcpPort();
    std::ostringstream reply;
    utils::HttpRequestRedirector redirector(&reply, "POST", "http://127.0.0.1:" + std::to_string(deadPort) + "/up",
                                            30000, false);
    utils::ClientCancelWrapper<utils::StreamSocketClient> client;
    auto start = std::chrono::steady_clock::now();
    utils::PerformHttpRequestWithCallback(&client, "GET", nginx.Url("/big.bin"), utils::HttpRequestParams(),
                                          &redirector);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(redirector.GetSenderCallback()->completed);
    EXPECT_EQ(utils::AbstractHttpRequestCallback::HttpConnectFailed, redirector.GetSenderCallback()->error);
    EXPECT_TRUE(redirector.completed);
    // The relay failed, so the source side must not read as a success.
    EXPECT_EQ(utils::AbstractHttpRequestCallback::HttpConnectFailed, redirector.error);
}

TEST(HttpRedirector, StatusPhrases) {
    struct {
        int code;
        const char* phrase;
    } cases[] = {{418, "I'm a teapot"}, {306, "Switch Proxy"}, {299, "Unknown"}, {413, "Payload Too Large"},
                 {200, "OK"},           {511, "Network Authentication Required"}, {509, "Unknown"}};
    for (auto& c : cases) EXPECT_STREQ(c.phrase, utils::http::GetStatusDefinition(c.code)) << c.code;
}
