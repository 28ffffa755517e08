#include "test_support.h"

#include <orvlog/replace_sinks.h>
#include <orvlog/signal_blocker.h>

#include <kvtest/kvtest.h>

#include <fstream>
#include <sstream>
#include <thread>

using namespace orvlog;
using orvlog_test::AddSinkWith;
using orvlog_test::CaptureAppender;
using orvlog_test::Rules;

namespace {

typedef boost::shared_ptr<CaptureAppender> CapturePtr;

CapturePtr NewCapture(bool async = false) {
    auto a = boost::make_shared<CaptureAppender>(true);
    a->SetAsync(async);
    return a;
}

std::string MessageOf(const std::string& line) { return line.substr(line.find("):") + 2); }

class LogCoreTest : public orvlog_test::CoreTest {
protected:
    SinkList Collect(const std::string& name) {
        TagList parts;
        SplitToParts(name, &parts);
        SinkList out;
        LogCore::Get().CollectSinks(&out, parts);
        return out;
    }
    // Pushes one record through a logger of that name, as a statement does.
    void Log(Logger& logger, Severity severity, const std::string& text) {
        if (!logger.HasSink(severity)) return;
        auto record = boost::make_shared<LogRecord>(severity);
        record->WriteData(text.data(), static_cast<int>(text.size()));
        logger.PushRecord(record);
    }
};

TEST_F(LogCoreTest, FilterRuleSetKeepsTheFirstRuleOfATag) {
    FilterRules rules;
    rules.insert(FilterRule("mbus.queue", Error));
    rules.insert(FilterRule("..mbus...queue.", Info));
    rules.insert(FilterRule(Debug));
    rules.insert(FilterRule("", Fatal));
    ASSERT_EQ(2u, rules.size());
    EXPECT_EQ(Debug, rules.begin()->GetSeverity());  // root sorts first
    EXPECT_EQ(Error, rules.rbegin()->GetSeverity());
    FilterRule copy = *rules.rbegin();
    const FilterRule& self = copy;
    copy = self;  // self-assignment keeps the rule
    EXPECT_EQ(TagList({"mbus", "queue"}), copy.GetTag());
}

TEST_F(LogCoreTest, DeepestMatchingRuleDecidesPerSinkByWholeNameParts) {
    AddSinkWith(Rules({FilterRule(Info), FilterRule("mbus", Error), FilterRule("utils.net", Trace)}), {NewCapture()});
    AddSinkWith(Rules({FilterRule(Warning), FilterRule("mbus", static_cast<Severity>(0))}), {NewCapture()});
    AddSinkWith(Rules({FilterRule("mbus.queue.deep", Fatal)}), {NewCapture()});
    const struct {
        const char* logger;
        SinkList expected;
    } cases[] = {
        {"utils", {{0, Info}, {1, Warning}}},
        {"mbus", {{0, Error}}},
        {"mbus.queue", {{0, Error}}},
        {"mbus.queue.deep.er", {{0, Error}, {2, Fatal}}},
        {"mbusx", {{0, Info}, {1, Warning}}},
        {"utils.net.tls", {{0, Trace}, {1, Warning}}},
        {"", {{0, Info}, {1, Warning}}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, Collect(c.logger)) << c.logger;
}

TEST_F(LogCoreTest, GenerationMovesOnlyForAcceptedChanges) {
    LogCore& core = LogCore::Get();
    const std::uint32_t start = core.GetConfigGeneration();
    core.RemoveAllSinks();
    EXPECT_EQ(start + 1, core.GetConfigGeneration());

    auto empty = boost::make_shared<LogSink>();
    empty->AddAppender(AppenderPtr());
    EXPECT_EQ(0u, empty->Count());
    core.AddSink(Rules({FilterRule(Info)}), empty);
    core.AddSink(Rules({FilterRule(Info)}), LogSinkPtr());
    auto full = boost::make_shared<LogSink>();
    full->AddAppender(NewCapture());
    core.AddSink(FilterRules(), full);
    EXPECT_EQ(start + 1, core.GetConfigGeneration());

    for (int i = 0; i < 32; ++i) AddSinkWith(Rules({FilterRule(Info)}), {NewCapture()});
    EXPECT_EQ(start + 33, core.GetConfigGeneration());
    auto extra = NewCapture();
    AddSinkWith(Rules({FilterRule(Info)}), {extra});
    EXPECT_EQ(start + 33, core.GetConfigGeneration());
    EXPECT_EQ(32u, Collect("any").size());
    Logger logger("orvtest.many", false);
    Log(logger, Info, "x");
    EXPECT_EQ(0u, extra->Count());
}

TEST_F(LogCoreTest, RecordOfAnOldGenerationReachesNoAppender) {
    auto appender = NewCapture();
    AddSinkWith(Rules({FilterRule(kAllSeverities)}), {appender});
    Logger logger("orvtest.stale", false);
    ASSERT_TRUE(logger.HasSink(Info));
    SinkList sinks = Collect("orvtest.stale");
    const std::uint32_t old = LogCore::Get().GetConfigGeneration();
    LogCore::Get().RemoveAllSinks();
    auto record = boost::make_shared<LogRecord>(Info);
    record->WriteData("late", 4);
    record->text_.push_back('\0');
    LogCore::Get().PushRecord(old, sinks, record);
    EXPECT_EQ(0u, appender->Count());
}

TEST_F(LogCoreTest, GivenImmediateAppenderThrows_ThenOthersStillWriteAndCallerSeesNothing) {
    auto broken = NewCapture();
    broken->ThrowOn("boom");
    auto healthy = NewCapture();
    AddSinkWith(Rules({FilterRule(kAllSeverities)}), {broken, healthy});
    Logger logger("orvtest.throw", false);
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(Log(logger, Info, "boom"));
    EXPECT_NO_THROW(Log(logger, Info, "boom"));
    Log(logger, Info, "fine");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(3u, healthy->Count());
    EXPECT_EQ(1u, broken->Count());
    // Reported once, not per record.
    EXPECT_NE(std::string::npos, err.find("appender broke on purpose"));
    EXPECT_EQ(err.find("appender broke"), err.rfind("appender broke"));
}

TEST_F(LogCoreTest, WriterAppenderReachedThroughTwoSinksGetsEachRecordOnce) {
    auto shared = NewCapture(true);
    auto onlyB = NewCapture(true);
    auto immediate = NewCapture(false);
    AddSinkWith(Rules({FilterRule(kAllSeverities)}), {shared});
    AddSinkWith(Rules({FilterRule(kAllSeverities)}), {shared, onlyB, immediate});
    LogCore::Get().StartAsyncLogProc(100);
    EXPECT_TRUE(LogCore::Get().IsAsyncLogProcStarted());
    Logger logger("orvtest.twice", false);
    for (int i = 0; i < 10; ++i) Log(logger, Info, "line " + std::to_string(i));
    // Immediate appenders write in the logging thread, before the push returns.
    EXPECT_EQ(10u, immediate->Count());
    LogCore::Get().StopAsyncLogProc();
    EXPECT_FALSE(LogCore::Get().IsAsyncLogProcStarted());
    EXPECT_EQ(10u, shared->Count());
    EXPECT_EQ(10u, onlyB->Count());
    EXPECT_EQ("line 9", MessageOf(shared->Lines().back()));
}

TEST_F(LogCoreTest, GivenFullQueue_ThenNewestTaskBecomesOneLostMessagesNotice) {
    auto slow = NewCapture(true);
    auto other = NewCapture(true);
    AddSinkWith(Rules({FilterRule(kAllSeverities)}), {slow});
    AddSinkWith(Rules({FilterRule("orvtest.other", kAllSeverities)}), {other});
    LogCore::Get().StartAsyncLogProc(1);
    Logger logger("orvtest.full", false);
    Logger otherLogger("orvtest.other", false);
    slow->Block();
    Log(logger, Info, "first");  // popped; the writer then waits inside the appender
    ASSERT_TRUE(kvtest::WaitUntil([&] { return slow->IsWaiting(); }));
    Log(logger, Info, "queued");
    Log(logger, Info, "overflow 1");
    Log(otherLogger, Debug, "overflow 2");  // widens the notice to the other appender
    Log(logger, Info, "overflow 3");
    slow->Unblock();
    LogCore::Get().StopAsyncLogProc();

    const auto lines = slow->Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("first", MessageOf(lines[0]));
    EXPECT_EQ("[ lost messages ]", MessageOf(lines[1]));
    EXPECT_EQ(0u, lines[1].find("E ["));
    EXPECT_NE(std::string::npos, lines[1].find("(~):"));
    EXPECT_EQ(Error, slow->Severities()[1]);
    ASSERT_EQ(1u, other->Count());
    EXPECT_EQ("[ lost messages ]", MessageOf(other->Lines()[0]));
}

TEST_F(LogCoreTest, StopWritesEverythingQueuedBeforeIt) {
    auto appender = NewCapture(true);
    AddSinkWith(Rules({FilterRule(kAllSeverities)}), {appender});
    LogCore::Get().StopAsyncLogProc();  // no writer: returns at once
    LogCore::Get().StartAsyncLogProc(20000);
    Logger logger("orvtest.drain", false);
    for (int i = 0; i < 10000; ++i) Log(logger, Debug, std::to_string(i));
    LogCore::Get().StopAsyncLogProc();
    EXPECT_FALSE(LogCore::Get().IsAsyncLogProcStarted());
    ASSERT_EQ(10000u, appender->Count());
    EXPECT_EQ("9999", MessageOf(appender->Lines().back()));
    // With no writer, writer appenders are served in the logging thread.
    Log(logger, Debug, "direct");
    EXPECT_EQ(10001u, appender->Count());
}

TEST_F(LogCoreTest, GivenFullQueue_WhenStopped_ThenNoQueuedRecordIsLost) {
    auto appender = NewCapture(true);
    AddSinkWith(Rules({FilterRule(kAllSeverities)}), {appender});
    LogCore::Get().StartAsyncLogProc(2);
    Logger logger("orvtest.fullstop", false);
    appender->Block();
    Log(logger, Info, "popped");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return appender->IsWaiting(); }));
    Log(logger, Info, "queued 1");
    Log(logger, Info, "queued 2");
    std::thread stopper([] { LogCore::Get().StopAsyncLogProc(); });
    appender->Unblock();
    stopper.join();
    const auto lines = appender->Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("queued 2", MessageOf(lines[2]));
}

TEST_F(LogCoreTest, GivenWriterAppenderThrows_ThenTheWriterKeepsGoing) {
    auto appender = NewCapture(true);
    appender->ThrowOn("bad");
    AddSinkWith(Rules({FilterRule(kAllSeverities)}), {appender});
    LogCore::Get().StartAsyncLogProc(100);
    Logger logger("orvtest.wthrow", false);
    ::testing::internal::CaptureStderr();
    Log(logger, Info, "before");
    Log(logger, Info, "bad");
    Log(logger, Info, "after");
    LogCore::Get().StopAsyncLogProc();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const auto lines = appender->Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("after", MessageOf(lines[1]));
    EXPECT_NE(std::string::npos, err.find("appender broke on purpose"));
}

TEST_F(LogCoreTest, RestartSwitchesQueuesWithoutLosingRecords) {
    auto appender = NewCapture(true);
    AddSinkWith(Rules({FilterRule(kAllSeverities)}), {appender});
    Logger logger("orvtest.restart", false);
    LogCore::Get().StartAsyncLogProc(10000);
    for (int i = 0; i < 300; ++i) Log(logger, Info, std::to_string(i));
    LogCore::Get().StartAsyncLogProc(10000);
    for (int i = 300; i < 600; ++i) Log(logger, Info, std::to_string(i));
    LogCore::Get().StartAsyncLogProc(0);
    EXPECT_FALSE(LogCore::Get().IsAsyncLogProcStarted());
    EXPECT_EQ(600u, appender->Count());
}

// SigBlk of a thread of this process, from /proc.
std::string BlockedSignalsOf(unsigned tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 7, "SigBlk:") == 0) return line.substr(7);
    return "";
}

class ThreadIdAppender : public AppenderBase {
public:
    ThreadIdAppender() : AppenderBase(true) {}
    std::atomic<unsigned> tid{0};
    std::string blocked;

protected:
    void DoAppend(const LogRecord&) override {
        blocked = BlockedSignalsOf(GetThisThreadId());
        tid = GetThisThreadId();
    }
};

TEST_F(LogCoreTest, WriterThreadHasProcessSignalsBlockedAndTheStarterKeepsItsMask) {
    sigset_t before, after;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    auto appender = boost::make_shared<ThreadIdAppender>();
    appender->SetAsync(true);
    AddSinkWith(Rules({FilterRule(kAllSeverities)}), {appender});
    LogCore::Get().StartAsyncLogProc(10);
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGUSR2})
        EXPECT_EQ(sigismember(&before, sig), sigismember(&after, sig)) << sig;
    Logger logger("orvtest.signals", false);
    Log(logger, Info, "who writes");
    LogCore::Get().StopAsyncLogProc();
    ASSERT_NE(0u, appender->tid.load());
    EXPECT_NE(GetThisThreadId(), appender->tid.load());
    unsigned long long mask = std::stoull(appender->blocked, nullptr, 16);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGUSR2})
        EXPECT_TRUE(mask & (1ull << (sig - 1))) << "signal " << sig;
}

TEST(SignalBlockerTest, BlocksTheSetAndRestoresThePreviousMask) {
    sigset_t before, inside, after;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    {
        utils::SignalBlocker blocker;
        pthread_sigmask(SIG_SETMASK, nullptr, &inside);
        EXPECT_TRUE(sigismember(&inside, SIGTERM));
        EXPECT_TRUE(sigismember(&inside, SIGUSR2));
        EXPECT_FALSE(sigismember(&inside, SIGSEGV));
    }
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int sig = 1; sig < 32; ++sig) EXPECT_EQ(sigismember(&before, sig), sigismember(&after, sig)) << sig;
}

}  // namespace

namespace {

ORV_LOG_DEFINE_LOGGER(orvtest_stress)

TEST_F(LogCoreTest, LoggingThreadsSurviveReconfigurationAndWriterRestarts) {
    std::atomic<bool> done(false);
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t)
        loggers.emplace_back([&done, t] {
            for (int i = 0; !done.load() || i < 2000; ++i) ORV_LOG_INFO(orvtest_stress) << "thread " << t << " line " << i;
        });
    std::vector<CapturePtr> appenders;
    for (int round = 0; round < 50; ++round) {
        LogCore::Get().RemoveAllSinks();
        appenders.push_back(NewCapture(round % 2 == 0));
        AddSinkWith(Rules({FilterRule(kAllSeverities), FilterRule("orvtest", Info)}), {appenders.back()});
        if (round % 10 == 0) LogCore::Get().StartAsyncLogProc(round % 20 == 0 ? 4 : 1000);
    }
    const size_t before = appenders.back()->Count();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return appenders.back()->Count() > before + 100; }));
    done = true;
    for (auto& t : loggers) t.join();
    LogCore::Get().StopAsyncLogProc();
    for (const auto& line : appenders.back()->Lines()) EXPECT_NE(std::string::npos, line.find("(orvtest.stress):"));
}

// Sinks replaced in one step while another thread logs: every line is
// written, by the old sink or by the new one (both write to one capture).
TEST_F(LogCoreTest, GivenSinksReplacedWhileAThreadLogs_ThenNoLineIsLost) {
    const CapturePtr capture = NewCapture(false);
    const auto sinkOf = [&] {
        auto sink = boost::make_shared<LogSink>();
        sink->AddAppender(capture);
        return std::make_pair(Rules({FilterRule("orvtest", Info)}), sink);
    };
    orvlog::ReplaceAllSinks({sinkOf()});
    constexpr int kLines = 20000;
    std::thread logger([] {
        for (int i = 0; i < kLines; ++i) ORV_LOG_INFO(orvtest_stress) << "line " << i;
    });
    for (int round = 0; round < 200; ++round) orvlog::ReplaceAllSinks({sinkOf()});
    logger.join();
    EXPECT_EQ(size_t(kLines), capture->Count());
}

}  // namespace
