#include "test_support.h"

#include <orvlog/logger.h>

#include <atomic>
#include <iomanip>
#include <string>
#include <thread>
#include <unistd.h>

using namespace orvlog;
using orvlog_test::CaptureAppender;
using orvlog_test::Rules;

ORV_LOG_DEFINE_LOGGER(orvtest_front)

namespace {

std::atomic<int> countingAccessorCalls(0);
Logger& CountingAccessor() {
    ++countingAccessorCalls;
    static Logger logger("orvtest.counting", false);
    return logger;
}

class LoggerTest : public orvlog_test::CoreTest {
protected:
    boost::shared_ptr<CaptureAppender> AddCapture(Severity severity, const std::string& tag = "") {
        auto appender = boost::make_shared<CaptureAppender>(false);
        orvlog_test::AddSinkWith(Rules({FilterRule(tag, severity)}), {appender});
        return appender;
    }
};

TEST(SeverityTest, LetterIsThatOfTheLowestSetBit) {
    const struct {
        unsigned mask;
        const char* letter;
    } cases[] = {{1, "T"}, {2, "D"}, {4, "I"}, {8, "W"}, {16, "E"}, {32, "F"},
                 {0, "U"}, {64, "U"}, {12, "I"}, {0x80000000u, "U"}, {62, "D"}};
    for (const auto& c : cases)
        EXPECT_STREQ(c.letter, SeverityToString(static_cast<Severity>(c.mask))) << "mask " << c.mask;
}

TEST(LoggerNameTest, NamePartsFollowTheFlagAndIgnoreEmptyPieces) {
    const struct {
        const char* name;
        bool flag;
        TagList parts;
    } cases[] = {
        {"utils_lua", true, {"utils", "lua"}},
        {"utils_lua", false, {"utils_lua"}},
        {nullptr, true, {}},
        {"", false, {}},
        {"..a...b.", false, {"a", "b"}},
        {"...", false, {}},
        {"_a__b_", true, {"a", "b"}},
    };
    for (const auto& c : cases) {
        Logger logger(c.name, c.flag);
        EXPECT_EQ(c.parts, *logger.GetTag()) << (c.name ? c.name : "(null)");
    }
}

TEST_F(LoggerTest, GivenFreshLogger_WhenAskedFirstTime_ThenAnswersFromTheCurrentSinks) {
    AddCapture(Error);
    Logger logger("orvtest.fresh", false);
    EXPECT_TRUE(logger.HasSink(Error));
    EXPECT_FALSE(logger.HasSink(Info));
    EXPECT_FALSE(logger.HasSink(static_cast<Severity>(0)));
}

TEST_F(LoggerTest, GivenCachedAnswer_WhenSinksAreRemovedOrAdded_ThenNextQueryRefreshes) {
    AddCapture(kAllSeverities);
    Logger logger("orvtest.refresh", false);
    EXPECT_TRUE(logger.HasSink(Info));
    LogCore::Get().RemoveAllSinks();
    EXPECT_FALSE(logger.HasSink(Info));
    AddCapture(Warning, "orvtest");
    EXPECT_FALSE(logger.HasSink(Info));
    EXPECT_TRUE(logger.HasSink(Warning));
}

TEST_F(LoggerTest, GivenNoSinkForSeverity_WhenStatementRuns_ThenOperandsAreNotEvaluated) {
    auto appender = AddCapture(Error);
    int evaluated = 0;
    auto touch = [&evaluated] { return ++evaluated; };
    ORV_LOG_INFO(orvtest_front) << "skipped " << touch();
    ORV_LOG_WITH(orv_log_logger__orvtest_front, Error, false) << "disabled " << touch();
    EXPECT_EQ(0, evaluated);
    ORV_LOG_ERROR(orvtest_front) << "written " << touch();
    EXPECT_EQ(1, evaluated);
    ASSERT_EQ(1u, appender->Count());
    EXPECT_EQ("[t:" + std::to_string(GetThisThreadId()) + "](orvtest.front):written 1", appender->Lines()[0]);
}

TEST_F(LoggerTest, StatementKeepsCharactersAndStringsInOrderPastTheSmallBuffer) {
    auto appender = AddCapture(kAllSeverities);
    const std::string longText(100, 'x');
    ORV_LOG_DEBUG(orvtest_front) << 'a' << 1234567890123456789LL << 'b' << longText << 'c' << 3.5 << std::hex << 255
                                 << "end";
    ASSERT_EQ(1u, appender->Count());
    const std::string line = appender->Lines()[0];
    EXPECT_EQ("a1234567890123456789b" + longText + "c3.5ffend", line.substr(line.find("):") + 2));
}

TEST_F(LoggerTest, StatementFormatsLikeAnOstreamAndStartsEachStatementFresh) {
    auto appender = AddCapture(kAllSeverities);
    enum Colour { kRed = 1 };
    const std::string text = "str";
    const char* nullText = nullptr;
    const unsigned char byte = 'B';
    const signed char sbyte = 'S';
    ORV_LOG_INFO(orvtest_front) << -5 << ' ' << 4000000000u << ' ' << -9000000000LL << ' ' << (unsigned short)7
                                << ' ' << true << ' ' << text << ' ' << byte << sbyte << ' ' << kRed << ' '
                                << static_cast<short>(-3) << ' ' << 2.5f;
    ORV_LOG_INFO(orvtest_front) << std::hex << -1 << ' ' << 255u << ' ' << std::setw(4) << std::setfill('0') << 7
                                << std::dec << ' ' << std::setw(3) << "ab" << '|' << std::endl;
    ORV_LOG_INFO(orvtest_front) << 255 << ' ' << 3.25;  // no hex or fill left over from the statement before
    ORV_LOG_INFO(orvtest_front) << "before null " << nullText << "after";
    const auto lines = appender->Lines();
    ASSERT_EQ(4u, lines.size());
    auto message = [&](size_t i) { return lines[i].substr(lines[i].find("):") + 2); };
    EXPECT_EQ("-5 4000000000 -9000000000 7 1 str BS 1 -3 2.5", message(0));
    EXPECT_EQ("ffffffff ff 0007 0ab|", message(1));  // a record is one line: std::endl's line end goes
    EXPECT_EQ("255 3.25", message(2));
    EXPECT_EQ("before null ", message(3));  // like an ostream: a null string stops the statement's text
}

TEST_F(LoggerTest, StatementInsideAnOperandOfAnotherKeepsBothTexts) {
    auto appender = AddCapture(kAllSeverities);
    auto inner = [] {
        ORV_LOG_DEBUG(orvtest_front) << "inner " << 2;
        return 1;
    };
    ORV_LOG_INFO(orvtest_front) << "outer " << inner() << " done";
    const auto lines = appender->Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("inner 2", lines[0].substr(lines[0].find("):") + 2));
    EXPECT_EQ("outer 1 done", lines[1].substr(lines[1].find("):") + 2));
}

TEST_F(LoggerTest, PushedRecordTextEndsWithExactlyOneAddedNul) {
    AddCapture(kAllSeverities);
    Logger logger("orvtest.push", false);
    auto record = boost::make_shared<LogRecord>(Info);
    record->WriteData("abc", 3);
    record->WriteData("ignored", 0);
    record->WriteData("ignored", -5);
    logger.PushRecord(record);
    EXPECT_EQ(std::vector<char>({'a', 'b', 'c', '\0'}), record->Text());
    EXPECT_EQ(logger.GetTag(), record->GetTag());
}

TEST(LogStreamTest, WriteParamLogStringReplacesEarlierTextAndCutsAt255) {
    const std::string big(300, 'y');
    const struct {
        const char* earlier;
        const char* format;
        const char* arg;
        std::string expected;
    } cases[] = {
        {"earlier 42z", "%s", big.c_str(), std::string(255, 'y')},
        {"gone", "%s", "", ""},
        {"", "n=%s", "five", "n=five"},
        {"kept", nullptr, nullptr, "keptz"},  // a null format writes nothing
    };
    for (const auto& c : cases) {
        LogRecord record(Info);
        {
            details::basic_ostringstreambuf<char, LogRecord> buffer(&record);
            LogStream stream(&buffer);
            stream << c.earlier;
            stream << 'z';  // still in the put area when the format runs
            if (c.format)
                stream.WriteParamLogString(c.format, c.arg);
            else
                stream.WriteParamLogString(nullptr);
        }
        std::string text(record.Text().begin(), record.Text().end());
        EXPECT_EQ(c.expected, text) << c.earlier;
    }
}

TEST_F(LoggerTest, WriteLogDataWritesAtMost256Bytes) {
    auto appender = AddCapture(kAllSeverities);
    const std::string data(1000, 'q');
    ORV_LOG_INFO(orvtest_front).WriteLogData(data.data(), data.size());
    ORV_LOG_INFO(orvtest_front).WriteLogData(nullptr, 10).WriteLogData("ab", 2);
    const auto lines = appender->Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(std::string(256, 'q'), lines[0].substr(lines[0].find("):") + 2));
    EXPECT_EQ("ab", lines[1].substr(lines[1].find("):") + 2));
}

TEST_F(LoggerTest, GivenClientTextWithLineBreaksOrCredentials_ThenEachRecordStaysOneLineWithoutThem) {
    auto appender = AddCapture(kAllSeverities);
    ORV_LOG_INFO(orvtest_front) << "uid: u\nFORGED [error] x\x1b[31m";
    ORV_LOG_INFO(orvtest_front) << "New request: /status?auth%54oken=T0K&camera=1";
    ORV_LOG_INFO(orvtest_front) << "open \"rtsp://admin:p:a@s%2Fs@127.0.0.1:30557/x\" failed";
    const auto lines = appender->Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("uid: u\\nFORGED [error] x\\x1b[31m", lines[0].substr(lines[0].find("):") + 2));
    EXPECT_EQ("New request: /status?auth%54oken=***&camera=1", lines[1].substr(lines[1].find("):") + 2));
    EXPECT_EQ("open \"rtsp://admin:*password*@127.0.0.1:30557/x\" failed", lines[2].substr(lines[2].find("):") + 2));
}

TEST_F(LoggerTest, HooksStampRecordsAndANullHookChangesNothing) {
    FixStamps();
    EXPECT_EQ(&orvlog_test::FixedTime, LogSysInfo::SetGetTimeFunc(nullptr));
    EXPECT_EQ(&orvlog_test::FixedThread, LogSysInfo::SetGetThreadIdFunc(nullptr));
    LogRecord record(Warning);
    EXPECT_EQ(orvlog_test::FixedTime(), record.GetTime());
    EXPECT_EQ(1234u, record.GetThreadId());
    EXPECT_EQ(Warning, record.GetSeverity());
}

TEST(ThreadIdTest, IsTheKernelIdOfEachThreadAndOfAForkedChild) {
    EXPECT_EQ(static_cast<unsigned>(::getpid()), GetThisThreadId());  // the main thread
    unsigned other = 0;
    std::thread([&other] { other = GetThisThreadId(); }).join();
    EXPECT_NE(0u, other);
    EXPECT_NE(GetThisThreadId(), other);
    EXPECT_EXIT(std::exit(GetThisThreadId() == static_cast<unsigned>(::getpid()) ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(LoggerTest, AccessorMakesOneLoggerForAllThreads) {
    std::vector<Logger*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &orv_log_logger__orvtest_front(); });
    for (auto& t : threads) t.join();
    for (Logger* l : seen) EXPECT_EQ(&orv_log_logger__orvtest_front(), l);
    EXPECT_EQ(TagList({"orvtest", "front"}), *orv_log_logger__orvtest_front().GetTag());
}

TEST_F(LoggerTest, GivenGuardEnded_ThenStatementsNeverCallTheAccessorAndPrintNothing) {
    EXPECT_EXIT(
        {
            auto early = boost::make_shared<CaptureAppender>();
            early->SetAsync(true);
            orvlog_test::AddSinkWith(Rules({FilterRule(kAllSeverities)}), {early});
            LogCore::Get().StartAsyncLogProc(100);
            for (int i = 0; i < 50; ++i) ORV_LOG_WITH(CountingAccessor, Info, true) << "queued " << i;
            const int callsBefore = countingAccessorCalls.load();
            { LogForbiddenGuard guard; }
            // The guard drained the writer before it removed the sinks.
            bool ok = early->Count() == 50 && !LogCore::Get().IsAsyncLogProcStarted() && IsLoggingForbidden();
            auto late = boost::make_shared<CaptureAppender>();
            orvlog_test::AddSinkWith(Rules({FilterRule(kAllSeverities)}), {late});
            ORV_LOG_WITH(CountingAccessor, Error, true) << "after the guard";
            ok = ok && countingAccessorCalls.load() == callsBefore && late->Count() == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
