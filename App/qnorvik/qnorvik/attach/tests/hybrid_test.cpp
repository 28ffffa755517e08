// The hybrid personalizer's run with scripted tasks, its processors (a Lua
// script, a device over the device protocol) and QR reading from pictures
// served over HTTP.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

#include <boost/make_shared.hpp>

#include <json/reader.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "cc_attach_utils/hybrid.h"
#include "kvtest/kdsp_peer.h"
#include "kvtest/log_capture.h"

namespace {

using namespace cc_attach_utils;

// Each attach task created ends with the next scripted result.
struct TaskScript {
    std::mutex m;
    std::deque<Result> results;
    std::vector<std::string> made;  // "login:<token> limit:<ms> uin:<uin>"
    Result Next() {
        std::lock_guard<std::mutex> l(m);
        if (results.empty()) return Result(3);
        Result r = results.front();
        results.pop_front();
        return r;
    }
};

class FakeAttachTask : public AttachTask {
public:
    explicit FakeAttachTask(TaskScript* s) : script_(s) {}
    ~FakeAttachTask() override {
        if (thread_.joinable()) thread_.join();
    }
    void Start(const boost::function<void(const Result&)>& onResult) override {
        result_ = script_->Next();
        thread_ = std::thread([this, onResult] { onResult(result_); });
    }
    void Cancel() override {}
    Result Wait() override {
        if (thread_.joinable()) thread_.join();
        return result_;
    }

private:
    TaskScript* script_;
    Result result_;
    std::thread thread_;
};

class RecordingProcessor : public Processor {
public:
    explicit RecordingProcessor(std::vector<std::string>* calls, std::pair<bool, std::string> qrAnswer)
        : calls_(calls), qrAnswer_(qrAnswer) {}
    void Connecting(bool t) override { calls_->push_back(t ? "connecting token" : "connecting account"); }
    void NotAttached(const std::string& r) override { calls_->push_back("not attached '" + r + "'"); }
    void UpdateAccount(const Json::Value& a) override { calls_->push_back("account " + a["uin"].asString()); }
    void WaitQrCode() override { calls_->push_back("wait qr"); }
    std::pair<bool, std::string> HandleQrCode(const std::string& code) override {
        calls_->push_back("qr " + code);
        return qrAnswer_;
    }

private:
    std::vector<std::string>* calls_;
    std::pair<bool, std::string> qrAnswer_;
};

// A QR task that hands one picture ("CODE:<text>") to the callback.
class OneShotQrTask : public QrTask {
public:
    OneShotQrTask(const DataCallback& cb, const std::string& text) {
        thread_ = std::thread([cb, text] { cb(text.data(), text.size()); });
    }
    ~OneShotQrTask() override { Wait(); }
    void Cancel() override {}
    void Wait() override {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

class TextParser : public QrParser {
public:
    std::string Parse(const void* d, size_t n) override { return std::string(static_cast<const char*>(d), n); }
};

Account AccountWithUin(int64_t uin) {
    Account a;
    a.uin = uin;
    a.password = "p" + std::to_string(uin);
    return a;
}

struct HybridRun {
    TaskScript script;
    std::vector<std::string> calls;
    std::vector<std::string> qrCodes;  // one per QR task made
    Result Run(int64_t storedUin, const Json::Value& config, std::pair<bool, std::string> qrAnswer,
               boost::shared_ptr<TaskCollector> collector = nullptr) {
        ServerSettings server;
        server.uin = storedUin;
        server.password = storedUin ? "pw" : "";
        HybridPersonalizer p(Settings(), server, config, collector ? collector : boost::make_shared<TaskCollector>(),
                             false);
        p.SetAttachTaskCreator([this](const Settings&, const ServerSettings& s, int limit) {
             std::lock_guard<std::mutex> l(script.m);
             script.made.push_back("login:" + s.login + " limit:" + std::to_string(limit) +
                                   " uin:" + std::to_string(s.uin));
             return new FakeAttachTask(&script);
         })
            .SetProcessorCreator([this, qrAnswer](const Json::Value&) {
                return std::unique_ptr<Processor>(new RecordingProcessor(&calls, qrAnswer));
            })
            .SetQrParserCreator([](const QrOptions&) { return boost::shared_ptr<QrParser>(new TextParser); })
            .SetQrTaskCreator([this](const QrTask::Params&, const QrTask::DataCallback& cb) {
                std::unique_ptr<QrTask> t;
                if (!qrCodes.empty()) {
                    t.reset(new OneShotQrTask(cb, qrCodes.front()));
                    qrCodes.erase(qrCodes.begin());
                }
                return t;
            });
        const Result r = p.Run();
        EXPECT_EQ(2, p.Run().code);
        return r;
    }
};

Json::Value WithQr() {
    Json::Value c;
    c["processor"]["type"] = "test";
    c["qrcode"]["snapshotUrl"] = "http://127.0.0.1:1/snap.jpg";
    return c;
}

TEST(HybridPersonalizerTest, StateTable) {
    {  // stored account confirmed: no new account, no update
        HybridRun run;
        run.script.results = {Result(0)};
        const Result r = run.Run(5, Json::Value(), {false, ""});
        EXPECT_EQ(0, r.code);
        EXPECT_FALSE(r.account);
        EXPECT_EQ(std::vector<std::string>({"connecting account"}), run.calls);
    }
    {  // stored account dropped, device attach fails: code 1 with the empty account
        HybridRun run;
        run.script.results = {Result(1), Result(1)};
        const Result r = run.Run(5, Json::Value(), {false, ""});
        EXPECT_EQ(1, r.code);
        ASSERT_TRUE(r.account);
        EXPECT_EQ(0, r.account->uin);
        EXPECT_EQ(std::vector<std::string>({"connecting account", "account 0", "not attached ''"}), run.calls);
        EXPECT_EQ("login: limit:0 uin:0", run.script.made.back());
    }
    {  // verification fails for another reason
        HybridRun run;
        run.script.results = {Result(2)};
        EXPECT_EQ(2, run.Run(5, Json::Value(), {false, ""}).code);
        EXPECT_EQ("not attached 'uin'", run.calls.back());
    }
    {  // no stored account: device identity gives an account
        HybridRun run;
        run.script.results = {Result(0, AccountWithUin(42))};
        const Result r = run.Run(0, Json::Value(), {false, ""});
        EXPECT_EQ(0, r.code);
        EXPECT_EQ(42, r.account->uin);
        EXPECT_EQ(std::vector<std::string>({"not attached ''", "account 42"}), run.calls);
    }
    {  // a QR token: the device attach is given up, the token attach succeeds
        HybridRun run;
        run.qrCodes = {"CODE-1"};
        // The device attach's result arrives after the QR code (its task was collected).
        run.script.results = {Result(3), Result(0, AccountWithUin(43))};
        const Result r = run.Run(0, WithQr(), {true, "token-xyz"});
        EXPECT_EQ(0, r.code);
        EXPECT_EQ(43, r.account->uin);
        EXPECT_NE(run.script.made.end(),
                  std::find(run.script.made.begin(), run.script.made.end(), "login:token-xyz limit:32000 uin:0"));
        EXPECT_NE(run.calls.end(), std::find(run.calls.begin(), run.calls.end(), "connecting token"));
    }
    {  // a refused QR code, then nothing left to wait for
        HybridRun run;
        run.qrCodes = {"CODE-2"};
        run.script.results = {Result(1)};
        const Result r = run.Run(0, WithQr(), {false, ""});
        EXPECT_EQ(1, r.code);
        EXPECT_NE(run.calls.end(), std::find(run.calls.begin(), run.calls.end(), "not attached 'qrcode'"));
    }
}

TEST(HybridPersonalizerTest, PendingStopSignalEndsTheRun) {
    // In a child: the signal stays pending there and nowhere else.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
        ::kill(::getpid(), SIGTERM);
        TaskScript script;
        ServerSettings server;
        server.uin = 5;
        HybridPersonalizer p(Settings(), server, Json::Value(), boost::make_shared<TaskCollector>(), true);
        p.SetAttachTaskCreator([](const Settings&, const ServerSettings&, int) -> AttachTask* { return nullptr; });
        ::_exit(p.Run().code);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(3, WEXITSTATUS(status));
}

TEST(LuaProcessorTest, ScriptFunctionsAndTheirAnswers) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("proc.lua"), R"(
calls = {}
function cc_attach_connecting(t) table.insert(calls, "connecting " .. tostring(t)) end
function cc_attach_update_account(a) table.insert(calls, "uin " .. tostring(a.uin) .. " " .. a.password) end
function cc_attach_handle_qrcode(code)
  if code == "none" then return end
  if code == "bool" then return true end
  if code == "number" then return true, 5 end
  if code == "string" then return "x" end
  if code == "fail" then error("broken code") end
  return true, "tok-" .. code
end
function cc_attach_not_attached(r) table.insert(calls, "not '" .. r .. "'") end
)");
    kvtest::LogCapture log({"attach"});
    EXPECT_FALSE(CreateLuaProcessor(dir.file("missing.lua")));
    EXPECT_TRUE(log.Contains("failed to load module from path: " + dir.file("missing.lua")));
    std::unique_ptr<Processor> p = CreateLuaProcessor(dir.file("proc.lua"));
    ASSERT_TRUE(p);
    p->Connecting(true);
    p->NotAttached("uin");
    Account a = AccountWithUin(9);
    p->UpdateAccount(a.ToJson());
    p->UpdateAccount(Json::Value("x"));
    p->WaitQrCode();
    EXPECT_TRUE(log.Contains("func: 'cc_attach_wait_qrcode' not lua_tfunction"));
    EXPECT_TRUE(log.Contains("invalid json"));
    struct {
        const char* code;
        bool accepted;
        const char* token;
        const char* line;
    } cases[] = {{"none", false, "", "empty result"},
                 {"bool", true, "", nullptr},
                 {"number", true, "", "invalid type != string"},
                 {"string", false, "", "invalid type != bool"},
                 {"fail", false, "", "call of 'cc_attach_handle_qrcode' func failed: "},
                 {"abc", true, "tok-abc", nullptr}};
    for (const auto& c : cases) {
        const std::pair<bool, std::string> answer = p->HandleQrCode(c.code);
        EXPECT_EQ(c.accepted, answer.first) << c.code;
        EXPECT_EQ(c.token, answer.second) << c.code;
        if (c.line) {
            EXPECT_TRUE(log.Contains(c.line)) << c.code;
        }
    }
}

std::vector<std::string> DeviceCalls(const kvtest::KdspPeer& device) {
    std::vector<std::string> out;
    for (const std::string& line : device.LogLines()) {
        Json::Value v;
        if (!Json::Reader().parse(line, v) || v["dir"] != "in" || !v.isMember("method")) continue;
        const std::string m = v["method"].asString();
        if (m == "system.notify") out.push_back("notify " + v["args"]["name"].asString());
        if (m == "persistent_data.set") out.push_back("set");
    }
    return out;
}

TEST(KdspProcessorTest, NotificationsInOrder) {
    kvtest::KdspPeer device(kvtest::KdspPeer::RepliesScript(
        R"({"system.notify": {"reply": {}}, "persistent_data.set": {"reply": {}}})"));
    EXPECT_FALSE(CreateKdspProcessor("kdsp://10.1.2.3:5000"));
    EXPECT_FALSE(CreateKdspProcessor("http://127.0.0.1:5000"));
    std::unique_ptr<Processor> p = CreateKdspProcessor(device.url());
    ASSERT_TRUE(p);
    p->NotAttached("");
    p->Connecting(false);
    p->UpdateAccount(AccountWithUin(0).ToJson());
    p->NotAttached("uin");
    p->UpdateAccount(AccountWithUin(77).ToJson());
    EXPECT_FALSE(p->HandleQrCode("x").first);
    EXPECT_EQ(std::vector<std::string>({"notify bind", "notify bind", "set", "notify bind.failed", "set", "notify bound"}),
              DeviceCalls(device));
}

TEST(KdspProcessorTest, ASilentDeviceEndsTheRun) {
    kvtest::KdspPeer device(kvtest::KdspPeer::RepliesScript(R"({"system.notify": {"error": 2}})"));
    Json::Value config;
    config["processor"]["type"] = "kdsp";
    config["processor"]["url"] = device.url();
    HybridPersonalizer p(Settings(), ServerSettings(), config, boost::make_shared<TaskCollector>(), false);
    kvtest::LogCapture log({"attach"});
    EXPECT_EQ(1, p.Run().code);
    EXPECT_TRUE(log.Contains("attaching new account failed with execption: error 2"));
}

// The QR code of text, `scale` pixels a module inside a white margin, as
// ffmpeg writes it (".png", ".jpg", ".bmp") in pixelFormat (or its default).
std::string QrPicture(const std::string& text, int scale, const std::string& extension = ".png",
                      const std::string& pixelFormat = {}) {
    cv::Ptr<cv::QRCodeEncoder> encoder = cv::QRCodeEncoder::create();
    cv::Mat code;
    encoder->encode(text, code);
    cv::Mat big;
    cv::resize(code, big, cv::Size(), scale, scale, cv::INTER_NEAREST);
    cv::Mat framed;
    cv::copyMakeBorder(big, framed, 40, 40, 40, 40, cv::BORDER_CONSTANT, cv::Scalar(255));
    const std::vector<unsigned char> pixels(framed.datastart, framed.dataend);
    return kvtest::EncodeGreyPicture(pixels, framed.cols, framed.rows, extension, pixelFormat);
}

TEST(QrParserTest, DecodesPicturesAndRefusesOthers) {
    boost::shared_ptr<QrParser> parser = CreateOpenCvQrParser(QrOptions());
    const std::string png = QrPicture("ATTACH-TOKEN-42", 8);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ("ATTACH-TOKEN-42", parser->Parse(png.data(), png.size()));
    EXPECT_EQ("", parser->Parse("not a picture", 13));
    // A header announcing 100000 x 100000 pixels is not decoded.
    std::string huge = png;
    huge[16] = 0, huge[17] = 1, huge[18] = static_cast<char>(0x86), huge[19] = static_cast<char>(0xa0);
    huge[20] = 0, huge[21] = 1, huge[22] = static_cast<char>(0x86), huge[23] = static_cast<char>(0xa0);
    EXPECT_EQ("", parser->Parse(huge.data(), huge.size()));
    std::string big(detail::kMaxQrPictureBytes + 1, '\0');
    EXPECT_EQ("", parser->Parse(big.data(), big.size()));
    EXPECT_FALSE(CreateQrParser(QrOptions()));
}

// Snapshots come as JPEG, PNG or BMP, in grey or colour, with or without
// alpha or a palette: each is read; cut short, none is (and nothing crashes).
TEST(QrParserTest, GivenEveryPictureKindAndPixelFormat_ThenTheCodeIsReadAndACutPictureIsNot) {
    struct Case {
        const char* extension;
        const char* pixelFormat;
    };
    const Case cases[] = {{".png", "gray"},    {".png", "gray16be"}, {".png", "rgb24"},   {".png", "rgba"},
                          {".png", "pal8"},    {".png", "ya8"},      {".jpg", "yuvj420p"}, {".jpg", "yuvj444p"},
                          {".jpg", "gray"},    {".bmp", "bgr24"},    {".bmp", "bgra"},    {".bmp", "gray"},
                          {".bmp", "pal8"}};
    boost::shared_ptr<QrParser> parser = CreateOpenCvQrParser(QrOptions());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " " + c.pixelFormat);
        const std::string picture = QrPicture("TOKEN-" + std::string(c.pixelFormat), 6, c.extension, c.pixelFormat);
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ("TOKEN-" + std::string(c.pixelFormat), parser->Parse(picture.data(), picture.size()));
        const std::string cut = picture.substr(0, picture.size() / 3);
        EXPECT_EQ("", parser->Parse(cut.data(), cut.size()));
    }
}

TEST(QrParserTest, SnapshotsFetchedOverHttpUntilACodeIsRead) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("blank.png"), "not a picture");
    kvtest::WriteFile(dir.file("code.png"), QrPicture("TOKEN-7", 6));
    const int port = kvtest::FreeTcpPort();
    kvtest::Process server({kvtest::DebianPython(), "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                            "--directory", dir.path()});
    ASSERT_TRUE(kvtest::WaitForServerPort(server, port));
    boost::shared_ptr<QrParser> parser = CreateOpenCvQrParser(QrOptions());
    std::mutex m;
    std::vector<std::string> seen;
    auto onData = [&](const void* d, size_t n) {
        const std::string text = parser->Parse(d, n);
        std::lock_guard<std::mutex> l(m);
        seen.push_back(text);
        return !text.empty();
    };
    QrTask::Params params;
    params.snapshotUrl = "http://127.0.0.1:" + std::to_string(port) + "/code.png";
    std::unique_ptr<QrTask> task = CreateDefaultQrTask(params, onData);
    ASSERT_TRUE(task);
    task->Wait();
    EXPECT_EQ(std::vector<std::string>({"TOKEN-7"}), seen);

    seen.clear();
    params.snapshotUrl = "http://127.0.0.1:" + std::to_string(port) + "/blank.png";
    task = CreateDefaultQrTask(params, onData);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(m);
        return seen.size() >= 2;
    }));
    task->Cancel();
    task->Wait();
    params.maxImageSize = 4;  // a picture above the limit never reaches the callback
    params.snapshotUrl = "http://127.0.0.1:" + std::to_string(port) + "/code.png";
    const size_t before = seen.size();
    task = CreateDefaultQrTask(params, onData);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    task->Cancel();
    task->Wait();
    EXPECT_EQ(before, seen.size());
    params.snapshotUrl = "rtsp://127.0.0.1/x";
    EXPECT_FALSE(CreateDefaultQrTask(params, onData));
}

}  // namespace
