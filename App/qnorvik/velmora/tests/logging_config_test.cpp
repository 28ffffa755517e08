// The logging configuration language: severity expressions, tags, appender
// values and the three dialects, with the files they really write.
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <kvtest/kvtest.h>
#include <orvlog/logcore.h>
#include <orvlog/logger.h>

#include "velmora/config_loader.h"
#include "velmora/logging_config.h"

ORV_LOG_DEFINE_LOGGER(kdsp);
// The RTSP client's own logger, as its library defines it.
ORV_LOG_DECLARE_LOGGER(rtspfeed);
ORV_LOG_DEFINE_NAMED_LOGGER(other_test, "other");

namespace {

Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errors)) << text;
    return v;
}

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

class LoggingTest : public ::testing::Test {
protected:
    void TearDown() override {
        orvlog::LogCore::Get().RemoveAllSinks();
        orvlog::LogCore::Get().StopAsyncLogProc();
    }
    kvtest::TempDir dir;
};

TEST_F(LoggingTest, GivenSeverityExpressions_ThenMasksOrTheirErrors) {
    struct Case {
        std::string text;
        unsigned mask;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"info", 60, ""}, {"=info", 4, ""}, {"debug - error", 30, ""}, {"error-debug", 30, ""},
        {"=trace,fatal", 33, ""}, {"info,", 60, ""}, {"trace", 63, ""}, {"fatal", 32, ""},
        {"verbose", 0, "severity undefined"}, {"info warn", 0, "error in severity equal"},
        {"info = warn", 0, "error in severity range"}, {"", 0, "empty severity expression"},
        {",info", 0, "error in severity expression"},
    };
    for (const Case& c : cases) {
        if (c.error.empty())
            EXPECT_EQ(c.mask, static_cast<unsigned>(utils::ParseSeverityExpression(c.text))) << c.text;
        else
            EXPECT_EQ(c.error, ErrorOf([&] { utils::ParseSeverityExpression(c.text); })) << c.text;
    }
}

TEST_F(LoggingTest, GivenRulesNamingLoggers_WhenLoaded_ThenEachNameNoLoggerCarriesIsWarnedOnce) {
    const std::string all = dir.file("all.log");
    // "other" is defined above and never logged to yet: a defined logger is
    // known before its first line. "oth" is no whole part of a name.
    utils::OrvLogReconfigure2(Parse(R"J({"profile": {"rules": [
        {"level": "info", "out": [{"file": ")J" + all + R"("}]},
        {"level": "debug", "in": ["nosuch", "other", "kdsp.vid.more", "oth"], "out": [{"file": ")" + dir.file("debug.log") + R"("}]},
        {"level": "debug", "in": ["!nosuch", "*"], "out": [{"stream": "stderr"}]}
    ]}})"),
                              true);
    orvlog::LogCore::Get().RemoveAllSinks();
    const std::string text = kvtest::ReadFile(all);
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(1u, count("logs: no logger is named `nosuch'")) << text;
    EXPECT_EQ(1u, count("logs: no logger is named `oth'")) << text;
    EXPECT_EQ(1u, count("logs: no logger is named `kdsp.vid.more'")) << text;
    EXPECT_EQ(0u, count("`other'")) << text;
    EXPECT_EQ(3u, count("logs: no logger is named")) << text;
}

TEST_F(LoggingTest, GivenLogsProfile_ThenRulesRouteRecordsIntoTheirFiles) {
    const std::string all = dir.file("all.log"), kdspLog = dir.file("kdsp.log");
    utils::OrvLogReconfigure2(Parse(R"J({"profile": "main", "profiles": {"main": {"rules": [
        {"level": "warn", "in": ["kdsp(debug)", "*", "!rtspfeed"], "out": [{"file": ")J" + all + R"({2}~1M"}]},
        {"in": "kdsp", "level": "=debug", "out": [{"file": ")" + kdspLog + R"("}, {"syslog": "x"}]}
    ]}}})"),
                                true);
    ORV_LOG(kdsp, orvlog::Debug) << "kdsp debug";
    ORV_LOG(other_test, orvlog::Info) << "other info";
    ORV_LOG(other_test, orvlog::Error) << "other error";
    ORV_LOG(rtspfeed, orvlog::Error) << "rtsp error";
    orvlog::LogCore::Get().RemoveAllSinks();
    const std::string a = kvtest::ReadFile(all), k = kvtest::ReadFile(kdspLog);
    EXPECT_NE(std::string::npos, a.find("kdsp debug"));
    EXPECT_EQ(std::string::npos, a.find("other info"));
    EXPECT_NE(std::string::npos, a.find("other error"));
    EXPECT_EQ(std::string::npos, a.find("rtsp error"));
    EXPECT_NE(std::string::npos, k.find("kdsp debug"));
    EXPECT_EQ(std::string::npos, k.find("other error"));
}

TEST_F(LoggingTest, GivenMalformedLogsSections_ThenTheirErrorsAndNothingChanges) {
    struct Case {
        std::string json, error;
    };
    const std::vector<Case> cases = {
        {R"({"profile": "x"})", "'profiles' is undefined"},
        {R"({"profile": "x", "profiles": []})", "'profiles' has invalid type"},
        {R"({"profile": "x", "profiles": {}})", "'profiles.x' is undefined"},
        {R"({"profiles": {}})", "'profile' is undefined"},
        {R"({"profile": {"queue": -1}})", "'profile.queue' has invalid type"},
        {R"({"profile": {"rules": {}}})", "'profile.rules' has invalid type"},
        {R"({"profile": {"rules": [{"out": []}]}})", "'profile.rules[0].out' is empty"},
        {R"({"profile": {"rules": [{"out": [{"file": "a"}]}, {"out": [null]}]}})", "'profile.rules[1].out[0]' is null"},
        {R"({"profile": {"rules": [{"out": [{"file": "a", "async": 1}]}]}})", "'profile.rules[0].out[0].async' has invalid type"},
        {R"({"profile": {"rules": [{"out": [{"file": "a~10X"}]}]}})", "undefined file size unit"},
        {R"({"profile": {"rules": [{"out": [{"file": "a~M"}]}]}})", "file appender invalid size"},
        {R"({"profile": {"rules": [{"out": [{"file": "~5K"}]}]}})", "file appender empty name"},
        {R"({"profile": {"rules": [{"out": [{"udp": "10.0.0.5"}]}]}})", "udp appender port delim not found"},
        {R"({"profile": {"rules": [{"out": [{"udp": "10.0.0.5:0"}]}]}})", "udp appender port not in valid range"},
        {R"({"profile": {"rules": [{"out": [{"udp": ":514"}]}]}})", "udp appender empty address"},
        {R"({"profile": {"rules": [{"out": [{"udp": "10.0.0.5:x"}]}]}})", "udp appender invalid cast port"},
        {R"({"profile": {"rules": [{"out": [{"udp": "10.0.0.5:514x"}]}]}})", "udp appender invalid cast port"},
        {R"({"profile": {"rules": [{"out": [{"udp": "10.0.0.5: 514"}]}]}})", "udp appender invalid cast port"},
        {R"({"profile": {"rules": [{"out": [{"stream": "tty"}]}]}})", "console appender invalid stream type"},
        {R"({"profile": {"rules": [{"in": ["!"], "out": [{"stream": "stderr"}]}]}})", "error tag name"},
        {R"J({"profile": {"rules": [{"in": ["(debug)"], "out": [{"stream": "stderr"}]}]}})J", "error tag name"},
        {R"({"profile": {"rules": [{"level": 5, "out": [{"stream": "stderr"}]}]}})", "severity not string"},
    };
    const std::string kept = dir.file("kept.log");
    utils::OrvLogConfigToFile(kept, 0, false, true, orvlog::kAllSeverities);
    for (const Case& c : cases)
        EXPECT_EQ(c.error, ErrorOf([&] { utils::OrvLogReconfigure2(Parse(c.json), true); })) << c.json;
    utils::OrvLogReconfigure2(Parse(R"({"profile": {"queue": 4}})"), true);  // no rules: unchanged
    ORV_LOG(other_test, orvlog::Info) << "still here";
    orvlog::LogCore::Get().RemoveAllSinks();
    EXPECT_NE(std::string::npos, kvtest::ReadFile(kept).find("still here"));
}

TEST_F(LoggingTest, GivenOrvlogSections_ThenProfilesAreChosenOrRefused) {
    const std::string f = dir.file("orvlog.log");
    velmora::ConfigureOrvLog(Parse(R"({"profiles": {"default": [{"out": [{"file": ")" + f + R"("}]}]}})"));
    ORV_LOG(other_test, orvlog::Info) << "from default";
    orvlog::LogCore::Get().RemoveAllSinks();
    EXPECT_NE(std::string::npos, kvtest::ReadFile(f).find("from default"));
    EXPECT_EQ("orvlog.profiles does not contain the member: x",
              ErrorOf([&] { velmora::ConfigureOrvLog(Parse(R"({"profile": "x", "profiles": {}})")); }));
    EXPECT_EQ("orvlog.profile is not string",
              ErrorOf([&] { velmora::ConfigureOrvLog(Parse(R"({"profile": 3, "profiles": {}})")); }));
    EXPECT_EQ("undefined appender type",
              ErrorOf([&] { utils::OrvLogReconfigure(Parse(R"([{"out": [{"console": "stderr"}]}])"), true); }));
    EXPECT_EQ("appenders array is empty", ErrorOf([&] { utils::OrvLogReconfigure(Parse(R"([{"out": []}])"), true); }));
}

TEST_F(LoggingTest, GivenLegacyRecord_ThenMainAndRtspFilesAreSplit) {
    velmora::Settings::Logging l;
    l.path = dir.file("main.log");
    l.rtspPath = dir.file("rtsp.log");
    l.sizeKb = 1;
    l.remoteUrl = "udp://not-an-ip:514";
    velmora::SetupLogWriter(l);
    ORV_LOG(other_test, orvlog::Debug) << "main line";
    ORV_LOG(rtspfeed, orvlog::Debug) << "rtsp line";
    orvlog::LogCore::Get().RemoveAllSinks();
    EXPECT_NE(std::string::npos, kvtest::ReadFile(l.path).find("main line"));
    EXPECT_EQ(std::string::npos, kvtest::ReadFile(l.path).find("rtsp line"));
    EXPECT_NE(std::string::npos, kvtest::ReadFile(l.rtspPath).find("rtsp line"));
}

TEST_F(LoggingTest, GivenLegacyLoggingSection_ThenTheLoaderAppliesIt) {
    kvtest::WriteFile(dir.file("camcored.config"),
                      R"({"logging": {"filename": ")" + dir.file("legacy.log") + R"(", "sizeKb": 64}})");
    velmora::Settings s;
    velmora::LoadSettings(dir.file("camcored.config"), "", nullptr, &s);
    EXPECT_EQ(dir.file("legacy.log"), s.logging.path);
    EXPECT_EQ("RTSPFeedDll.log", s.logging.rtspPath);
    orvlog::LogCore::Get().RemoveAllSinks();
    EXPECT_NE(std::string::npos, kvtest::ReadFile(dir.file("legacy.log")).find("Version:"));
}

}  // namespace
