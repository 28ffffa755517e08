// The synchronous personalizer, attach tasks and the collector against the
// stand-in cloud.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include <json/reader.h>

#include "cc_attach_utils/tasks.h"
#include "kvtest/cloud_rest.h"
#include "kvtest/log_capture.h"

namespace {

using namespace cc_attach_utils;

const char* const kPersonalizerCloud = R"({
  "accounts": [{"login": "owner@example.com", "password": "pw"}],
  "servers": [{"uin": 777, "password": "stored-pw", "name": "Old", "owner": "owner@example.com", "id": "s777"}],
  "tokens": {"tok-9": "owner@example.com"}
})";

Json::Value JsonOf(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

class PersonalizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer_.reset(new kvtest::CloudRestPeer(kPersonalizerCloud));
        ::setenv("KORAVEL_OPENSSL_CA_FILE", peer_->CaFile().c_str(), 1);
        settings_.connection.apiUrl = peer_->BaseUrl();
        settings_.hwId.deviceId = "dev-1";
    }
    std::unique_ptr<kvtest::CloudRestPeer> peer_;
    Settings settings_;
    kvtest::TempDir dir_;
};

TEST_F(PersonalizerTest, SyncAttachWritesTheAccountOnceAndPrivately) {
    const std::string path = dir_.file("camcored.config");
    kvtest::WriteFile(path, R"({"cameras": [{"id": 1}], "network": {"koravelApiUrl": ")" + peer_->BaseUrl() + "\"}}");
    ServerSettings server;
    server.login = "tok-9";
    server.serverName = "Shop";
    Json::Value seen;
    Personalizer p;
    Settings noUrl = settings_;
    noUrl.connection.apiUrl.clear();
    EXPECT_EQ(0, p.PersonalizeSync(path, noUrl, server, [&](const Json::Value& d) { seen = d; }));
    EXPECT_EQ(1, seen["cameras"][0]["id"].asInt());
    const Json::Value written = JsonOf(kvtest::ReadFile(path));
    EXPECT_GT(written["account"]["uin"].asInt64(), 777);
    EXPECT_EQ("Shop", written["account"]["serverName"].asString());
    EXPECT_EQ("owner@example.com", written["account"]["email"].asString());
    EXPECT_EQ(1, written["cameras"][0]["id"].asInt());
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // Verifying the same account again changes nothing.
    const std::string before = kvtest::ReadFile(path);
    Personalizer again;
    ServerSettings byUin;
    settings_.hwId.deviceId = "dev-1";
    EXPECT_EQ(0, again.PersonalizeSync(path, settings_, byUin, {}));
    EXPECT_EQ(before, kvtest::ReadFile(path));

    // A file that is not JSON is left alone.
    kvtest::WriteFile(dir_.file("bad.config"), "{not json");
    Personalizer bad;
    EXPECT_EQ(6, bad.PersonalizeSync(dir_.file("bad.config"), settings_, byUin, {}));
    EXPECT_EQ("{not json", kvtest::ReadFile(dir_.file("bad.config")));
}

TEST_F(PersonalizerTest, ReplyCodesAndAccounts) {
    struct Case {
        const char* fault;  // for the next "public/roster"
        bool byToken;
        int64_t storedUin;
        int code;
        bool account;
        int64_t accountUin;
    } cases[] = {
        {nullptr, false, 777, 0, false, 0},               // confirmed, unchanged
        {nullptr, true, 0, 0, true, -1},                  // new account by token
        {R"({"api": 10005})", true, 0, 2, false, 0},
        {R"({"api": 10005})", false, 777, 0, false, 0},
        {R"({"api": 10005})", false, 0, 1, false, 0},
        {R"({"api": 10004})", false, 777, 1, true, 0},
        {R"({"api": 10006})", true, 777, 1, false, 0},
        {R"({"api": 500})", false, 777, 4, false, 0},
        {R"({"api": 10016, "details": 1})", false, 777, 4, false, 0},
        {R"({"api": 10001})", false, 777, 5, false, 0},
        {R"({"status": 503})", false, 777, 4, false, 0},
        {R"({"short": true})", false, 777, 3, false, 0},
        {R"({"mistyped": true})", false, 777, 6, false, 0},
        {R"({"body": "{\"success\": true, \"response\": {\"uin\": 0}}"})", false, 777, 1, true, 0},
    };
    for (const Case& c : cases) {
        if (c.fault) peer_->AddFaults(std::string(R"({"POST public/roster": [)") + c.fault + "]}");
        ServerSettings server;
        server.uin = c.storedUin;
        server.password = c.storedUin ? "stored-pw" : "";
        if (c.byToken) server.login = "tok-9";
        if (c.byToken && !c.fault) server.login = "owner@example.com";
        Personalizer p;
        const Result r = p.AttachAndWait(settings_, server);
        EXPECT_EQ(c.code, r.code) << (c.fault ? c.fault : "none");
        EXPECT_EQ(c.account, r.account.has_value()) << (c.fault ? c.fault : "none");
        if (r.account && c.accountUin >= 0) {
            EXPECT_EQ(c.accountUin, r.account->uin);
        }
    }
    // Nothing to attach with, a wait without an attach, a cancelled one.
    Personalizer p;
    Settings none;
    EXPECT_FALSE(p.StartAttach(none, ServerSettings(), {}));
    EXPECT_EQ(6, p.WaitAttach().code);
    p.CancelAttach();
    EXPECT_TRUE(p.IsCanceled());
    EXPECT_FALSE(p.StartAttach(settings_, ServerSettings(), {}));
}

TEST_F(PersonalizerTest, AttachTaskRetriesGivesUpAndCancels) {
    HttpAttachTask never(settings_, ServerSettings(), 0);
    EXPECT_EQ(2, never.Wait().code);

    // A closed port: network errors retried every second until the time-out.
    Settings closed = settings_;
    closed.connection.apiUrl = "https://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort());
    kvtest::LogCapture log({"attach"});
    int calls = 0;
    HttpAttachTask limited(closed, ServerSettings(), 2500);
    limited.Start([&](const Result&) { ++calls; });
    limited.Start([&](const Result&) { ++calls; });
    EXPECT_EQ(3, limited.Wait().code);
    EXPECT_EQ(1, calls);
    EXPECT_TRUE(log.Contains("attach task timeoutMs: 2500"));
    EXPECT_GE(log.Count("AttachTask: result: 3"), 2u);

    HttpAttachTask endless(closed, ServerSettings(), 0);
    endless.Start({});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Count("AttachTask: result: 3") >= 4; },
                                  std::chrono::seconds(10)));
    const auto start = std::chrono::steady_clock::now();
    endless.Cancel();
    EXPECT_EQ(3, endless.Wait().code);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    ServerSettings stored;
    stored.uin = 777;
    stored.password = "stored-pw";
    HttpAttachTask ok(settings_, stored, 0);
    ok.Start({});
    const Result r = ok.Wait();
    EXPECT_EQ(0, r.code);
    EXPECT_FALSE(r.account.has_value());
}

// A task that records its calls and ends when told.
class ScriptedTask : public AttachTask {
public:
    explicit ScriptedTask(std::vector<std::string>* journal, int id) : journal_(journal), id_(id) {}
    void Start(const boost::function<void(const Result&)>&) override {}
    void Cancel() override {
        std::lock_guard<std::mutex> l(m_);
        journal_->push_back("cancel " + std::to_string(id_));
    }
    Result Wait() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> l(m_);
        journal_->push_back("wait " + std::to_string(id_));
        if (id_ == 2) throw std::runtime_error("task 2 broke");
        return Result(3);
    }
    static std::mutex m_;

private:
    std::vector<std::string>* journal_;
    int id_;
};
std::mutex ScriptedTask::m_;

TEST(TaskCollectorTest, CancelsAtOnceWaitsInOrderAndDrains) {
    std::vector<std::string> journal;
    kvtest::LogCapture log({"attach"});
    {
        TaskCollector collector;
        boost::shared_ptr<AttachTask> none;
        collector.Collect(none);
        EXPECT_EQ(0u, collector.CurrentTasksCount());
        for (int i = 1; i <= 3; ++i) {
            boost::shared_ptr<AttachTask> t(new ScriptedTask(&journal, i));
            collector.Collect(t);
            EXPECT_FALSE(t);
        }
        EXPECT_TRUE(kvtest::WaitUntil([&] { return collector.CurrentTasksCount() == 2; }));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return collector.CurrentTasksCount() == 0; }));
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            std::lock_guard<std::mutex> l(ScriptedTask::m_);
            return journal.size() == 6;
        }));
        // After the drain a new task starts a new stopper.
        boost::shared_ptr<AttachTask> t(new ScriptedTask(&journal, 4));
        collector.Collect(t);
    }
    const std::vector<std::string> expected = {"cancel 1", "cancel 2", "cancel 3", "wait 1",
                                               "wait 2",   "wait 3",   "cancel 4", "wait 4"};
    EXPECT_EQ(expected, journal);
    EXPECT_TRUE(log.Contains("TaskCollector: exception: task 2 broke"));
}

}  // namespace
