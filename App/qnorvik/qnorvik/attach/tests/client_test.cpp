// The API client against the stand-in cloud over https on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <json/reader.h>

#include "kvtest/cloud_rest.h"
#include "kvtest/log_capture.h"
#include "kvtest/tinyproxy.h"
#include "koravel_rest/client.h"
#include "utils/http_request_helpers.h"

namespace {

using koravel_rest::version3::Client;

const char* const kCloudState = R"({
  "accounts": [{"login": "owner@example.com", "password": "Acc0unt pass"}],
  "tokens": {"tok-123": "owner@example.com"}
})";

Json::Value ParsedJson(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

// One peer per test, trusted through the CA variable (read once per process).
class CloudClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer_.reset(new kvtest::CloudRestPeer(kCloudState));
        ::setenv("KORAVEL_OPENSSL_CA_FILE", peer_->CaFile().c_str(), 1);
    }
    std::unique_ptr<kvtest::CloudRestPeer> peer_;
};

TEST_F(CloudClientTest, AttachUploadListAndCloseSessionWithoutSecretsInTheLog) {
    kvtest::LogCapture log;
    Client client(nullptr, peer_->BaseUrl() + "/", utils::ModeAuto);
    std::string version;
    client.Version("server", &version);
    EXPECT_EQ("3.10.0.7663", version);
    client.Version("server", nullptr);

    long long uin = 0;
    std::string password;
    client.Personalize("owner@example.com", "Office", &uin, &password);
    ASSERT_GT(uin, 0);
    ASSERT_FALSE(password.empty());
    client.PutConfiguration(uin, password, R"({"cameras": [], "x": "a&b=c"})", "json");

    std::vector<Client::ConfigurationInfo> list;
    std::string sessionId;
    {
        Client::ScopedSession session({"owner@example.com", "Acc0unt pass", "", "", "", "", ""}, &client);
        sessionId = session.GetSessionId();
        client.EnumConfigurations(session.GetSessionId(), &list);
    }
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("Office", list[0].serverName);
    EXPECT_EQ(uin, list[0].uin);
    EXPECT_EQ(R"({"cameras": [], "x": "a&b=c"})", list[0].content);
    const std::vector<std::string> requests = peer_->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ("DELETE", ParsedJson(requests.back())["method"].asString());
    EXPECT_EQ("public/sessions/" + sessionId, ParsedJson(requests.back())["path"].asString());
    // The form keeps the order of the fields.
    EXPECT_EQ(0u, ParsedJson(requests[3])["form"].asString().find("password="));

    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(std::string::npos, line.find(password)) << line;
        EXPECT_EQ(std::string::npos, line.find("Acc0unt")) << line;
        EXPECT_EQ(std::string::npos, line.find(sessionId)) << line;
        EXPECT_EQ(std::string::npos, line.find("cameras")) << line;
    }
    EXPECT_TRUE(log.Contains("PUT request: "));
    EXPECT_TRUE(log.Contains("\"content\":\"...\""));
}

TEST_F(CloudClientTest, FaultsBecomeTypedErrors) {
    Client client(nullptr, peer_->BaseUrl(), utils::ModeAuto);
    const int other = kvtest::FreeTcpPort();
    peer_->AddFaults(R"({"GET public/version/server": [
        {"api": 10004, "message": "none"}, {"api": 10016, "details": 2}, {"status": 404, "envelope": true},
        {"status": 503}, {"mistyped": true}, {"short": true}, {"body": "<html>"},
        {"redirect": "https://127.0.0.1:)" + std::to_string(other) + R"(/public/version/server"}]})");
    auto version = [&] { client.Version("server", nullptr); };
    try {
        version();
        ADD_FAILURE();
    } catch (const koravel_rest::ApiError& e) {
        EXPECT_EQ(10004u, e.Code());
        EXPECT_EQ("none", e.Message());
    }
    try {
        version();
        ADD_FAILURE();
    } catch (const koravel_rest::TooFrequentApiError& e) {
        EXPECT_EQ(2000, e.RetryDelayMs());
    }
    try {
        version();
        ADD_FAILURE();
    } catch (const koravel_rest::HttpError& e) {
        EXPECT_EQ(404, e.Status());
    }
    EXPECT_THROW(version(), koravel_rest::HttpError);
    EXPECT_THROW(version(), koravel_rest::BadDataError);
    EXPECT_THROW(version(), koravel_rest::NetworkError);
    EXPECT_THROW(version(), koravel_rest::BadDataError);
    // A redirect to another port is not followed.
    EXPECT_THROW(version(), koravel_rest::Error);
    version();

    // A closed port and a client that does not trust the server.
    Client closed(nullptr, "https://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()), utils::ModeAuto);
    EXPECT_THROW(closed.Version("server", nullptr), koravel_rest::NetworkError);
    kvtest::CloudRestPeer stranger("{}");
    Client untrusted(nullptr, stranger.BaseUrl(), utils::ModeAuto);
    EXPECT_THROW(untrusted.Version("server", nullptr), koravel_rest::NetworkError);
    EXPECT_TRUE(stranger.Requests().empty());
}

TEST_F(CloudClientTest, AsyncRepliesAndCancelInAStall) {
    Client client(nullptr, peer_->BaseUrl(), utils::ModeAuto);
    peer_->AddFaults(R"({"POST public/roster": [{"short": true}, {"mistyped": true}, {"stall": 30}]})");
    EXPECT_THROW(client.Personalize("tok-123", "", nullptr, nullptr), koravel_rest::NetworkError);
    EXPECT_THROW(client.Personalize("owner@example.com", "A", nullptr, nullptr), koravel_rest::BadDataError);
    boost::shared_ptr<koravel_rest::details::AsyncApiRequest> r =
        client.RequestAttachAsync("", 0, "", "", "", "", "owner@example.com", "B", "", "");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return peer_->Requests().size() >= 3; }, std::chrono::seconds(10)));
    const auto start = std::chrono::steady_clock::now();
    r->Cancel();
    EXPECT_THROW(r->GetResponse(), koravel_rest::NetworkError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The token was used once: the attach by it names its account.
    long long uin = 0;
    client.Personalize("tok-123", "ByToken", &uin, nullptr);
    EXPECT_GT(uin, 0);
    EXPECT_THROW(client.Personalize("tok-123", "Again", &uin, nullptr), koravel_rest::ApiError);
}

// Calls on a thread of their own, bound to an abort: the abort ends the
// trickling request at once (it would last the API's 12 s), whether made
// on that thread (the registration) or on a request thread it waits for
// (the attach), and a call made after it does not reach the cloud.
TEST_F(CloudClientTest, AbortEndsTheRunsRequests) {
    peer_->AddFaults(R"({"POST public/registration": [{"trickle": 1}], "POST public/roster": [{"trickle": 1}]})");
    const std::string url = peer_->BaseUrl();
    const std::vector<std::function<void(Client&)>> calls = {
        [](Client& c) { c.RegisterNewUser("new@example.com", "pw", nullptr); },
        [](Client& c) { c.Personalize("owner@example.com", "Garage", nullptr, nullptr); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        const size_t before = peer_->Requests().size();
        auto abort = std::make_shared<koravel_rest::RequestAbort>();
        std::promise<std::chrono::steady_clock::time_point> first;
        std::thread run([&] {
            koravel_rest::RequestAbort::Scope scope(abort);
            Client client(nullptr, url, utils::ModeAuto);
            EXPECT_THROW(calls[i](client), koravel_rest::NetworkError);
            first.set_value(std::chrono::steady_clock::now());
            EXPECT_THROW(client.Version("server", nullptr), koravel_rest::NetworkError);
        });
        EXPECT_TRUE(
            kvtest::WaitUntil([&] { return peer_->Requests().size() > before; }, std::chrono::seconds(10)));
        const auto start = std::chrono::steady_clock::now();
        abort->Abort();
        std::future<std::chrono::steady_clock::time_point> ended = first.get_future();
        const bool inTime = ended.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        run.join();
        ASSERT_TRUE(inTime);
        EXPECT_LT(ended.get() - start, std::chrono::seconds(3));
        EXPECT_EQ(before + 1, peer_->Requests().size());
    }
    // Without a scope the thread's calls are its own again.
    Client client(nullptr, url, utils::ModeAuto);
    std::string version;
    EXPECT_NO_THROW(client.Version("server", &version));
}

TEST_F(CloudClientTest, SessionWaitsOutTooFrequentAnswers) {
    Client client(nullptr, peer_->BaseUrl(), utils::ModeAuto);
    peer_->AddFaults(R"({"POST public/sessions": [{"api": 10016, "details": 1}]})");
    const auto start = std::chrono::steady_clock::now();
    Client::ScopedSession session({"owner@example.com", "Acc0unt pass", "", "", "", "", ""}, &client);
    EXPECT_FALSE(session.GetSessionId().empty());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    peer_->AddFaults(R"({"POST public/sessions": [{"mistyped": true}]})");
    EXPECT_THROW(Client::ScopedSession({"owner@example.com", "Acc0unt pass", "", "", "", "", ""}, &client),
                 koravel_rest::BadDataError);
    EXPECT_THROW(Client::ScopedSession({"owner@example.com", "wrong", "", "", "", "", ""}, &client),
                 koravel_rest::ApiError);
}

TEST_F(CloudClientTest, ThroughAProxyWithCredentials) {
    kvtest::TinyproxyServer proxy("proxyuser", "pass-word");
    utils::HttpProxyInfo info;
    ASSERT_TRUE(utils::HttpProxyInfoFromUrl(
        "http://proxyuser:pass%2Dword@127.0.0.1:" + std::to_string(proxy.port()), info));
    Client client(&info, peer_->BaseUrl(), utils::ModeAuto);
    long long id = 0;
    client.RegisterNewUser("new@example.com", "pw", "business", &id);
    EXPECT_EQ(2, id);
    EXPECT_NE(std::string::npos, proxy.Log().find("CONNECT"));
    EXPECT_NE(std::string::npos, ParsedJson(peer_->Requests().back())["form"].asString().find("accountType=business"));
}

TEST(CloudListing, EntriesSkippedOrRefused) {
    std::vector<Client::ConfigurationInfo> list(1);
    Client::ReadConfigurations(ParsedJson(R"({"items": [null, "x", {"last_modified": 1}]})"), &list);
    EXPECT_TRUE(list.empty());
    list.resize(1);
    EXPECT_THROW(Client::ReadConfigurations(
                     ParsedJson(R"({"items": [{"last_modified": 1, "server": {"uin": 1, "last_online": 2}}]})"), &list),
                 std::exception);
    EXPECT_EQ(1u, list.size());
    EXPECT_THROW(Client::ReadConfigurations(ParsedJson(R"({"x": 1})"), &list), koravel_rest::BadDataError);
}

}  // namespace
