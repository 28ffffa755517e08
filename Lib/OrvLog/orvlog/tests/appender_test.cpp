#include "test_support.h"

#include <orvlog/appender.h>

#include <utils/mutex.h>

#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>

using namespace orvlog;
using orvlog_test::CaptureAppender;
using orvlog_test::Pushed;

namespace {

class AppenderTest : public orvlog_test::CoreTest {};

TEST_F(AppenderTest, HeaderHasLetterUtcTimeThreadAndNameParts) {
    FixStamps();
    const struct {
        unsigned severity;
        long long time;
        TagList tag;
        std::string full;
        std::string shortHeader;
    } cases[] = {
        {Info, 1709622489010LL, {"utils", "net"}, "I [2024-03-05 07:08:09.010][t:1234](utils.net):",
         "[t:1234](utils.net):"},
        {Fatal, 0, {}, "F [1970-01-01 00:00:00.000][t:1234]():", "[t:1234]():"},
        {128, 999, {"~"}, "U [1970-01-01 00:00:00.999][t:1234](~):", "[t:1234](~):"},
        {Trace | Error, 253402300799999LL, {"a"}, "T [9999-12-31 23:59:59.999][t:1234](a):", "[t:1234](a):"},
    };
    for (const auto& c : cases) {
        auto record = Pushed(static_cast<Severity>(c.severity), "m", c.tag);
        record->time_ = c.time;
        std::string header;
        DefaultFormatHeaderFunc(true)(header, *record);
        EXPECT_EQ(c.full, header);
        header.clear();
        DefaultFormatHeaderFunc(false)(header, *record);
        EXPECT_EQ(c.shortHeader, header);
    }
}

TEST_F(AppenderTest, HeaderTimeFollowsTheRecordAcrossSecondsAndThreads) {
    // The per-second cache must never lend one record's date to another.
    std::vector<long long> times = {1000, 1001, 61000, 1000, 86400000LL * 365 + 5};
    std::vector<std::string> expected = {"1970-01-01 00:00:01.000", "1970-01-01 00:00:01.001",
                                         "1970-01-01 00:01:01.000", "1970-01-01 00:00:01.000",
                                         "1971-01-01 00:00:00.005"};
    auto check = [&] {
        for (size_t i = 0; i < times.size(); ++i) {
            auto record = Pushed(Info, "m", {"t"});
            record->time_ = times[i];
            std::string header;
            DefaultFormatHeaderFunc(true)(header, *record);
            EXPECT_EQ("I [" + expected[i] + "]", header.substr(0, 27));
        }
    };
    check();
    std::thread(check).join();
}

TEST_F(AppenderTest, AppendSkipsEmptyUnpushedAndUnwantedRecords) {
    CaptureAppender appender(false);
    appender.SetSeverity(Trace | Debug);
    EXPECT_EQ(Trace | Debug, appender.GetSevertiy());
    appender.Append(*Pushed(Debug, "", {"x"}));  // text is the NUL alone
    appender.Append(*Pushed(Warning, "not wanted", {"x"}));
    auto unpushed = boost::make_shared<LogRecord>(Debug);
    unpushed->WriteData("no nul", 6);
    appender.Append(*unpushed);
    appender.Append(*Pushed(Debug, "wanted", {"x"}));
    const auto lines = appender.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("wanted", lines[0].substr(lines[0].find("):") + 2));
}

TEST_F(AppenderTest, EmptyHeaderFunctionThrowsAndReleasesTheLock) {
    class NoHeader : public AppenderBase {
    public:
        NoHeader() : AppenderBase(HeaderFunc()) {}

    protected:
        void DoAppend(const LogRecord&) override {}
    } appender;
    EXPECT_THROW(appender.Append(*Pushed(Info, "x", {})), boost::bad_function_call);
    bool locked = false;
    std::thread([&] {
        locked = appender.Mutex().TryLock();
        if (locked) appender.Mutex().Unlock();
    }).join();
    EXPECT_TRUE(locked);
}

TEST_F(AppenderTest, ConsoleTypeZeroIsStdoutAnythingElseStderr) {
    FixStamps();
    auto record = Pushed(Info, "to the console", {"utils", "net"});
    const std::string line = "I [2024-03-05 07:08:09.010][t:1234](utils.net):to the console\n";
    const struct {
        int type;
        bool toStdout;
    } cases[] = {{0, true}, {1, false}, {7, false}};
    for (const auto& c : cases) {
        ConsoleAppender appender(static_cast<ConsoleAppender::OutStreamType>(c.type));
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        appender.Append(*record);
        fflush(stdout);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.toStdout ? line : "", out) << c.type;
        EXPECT_EQ(c.toStdout ? "" : line, err) << c.type;
    }
}

TEST_F(AppenderTest, TwoConsoleAppendersOnTwoThreadsNeverInterleaveLines) {
    const std::string a(3000, 'a'), b(3000, 'b');
    ::testing::internal::CaptureStdout();
    {
        ConsoleAppender first(ConsoleAppender::kStdOut), second(ConsoleAppender::kStdOut);
        auto ra = Pushed(Info, a, {"a"});
        auto rb = Pushed(Info, b, {"b"});
        std::thread ta([&] {
            for (int i = 0; i < 200; ++i) first.Append(*ra);
        });
        std::thread tb([&] {
            for (int i = 0; i < 200; ++i) second.Append(*rb);
        });
        ta.join();
        tb.join();
        fflush(stdout);
    }
    std::istringstream out(::testing::internal::GetCapturedStdout());
    std::string line;
    int count = 0;
    while (std::getline(out, line)) {
        ++count;
        const std::string body = line.substr(line.find("):") + 2);
        EXPECT_TRUE(body == a || body == b) << "mixed line " << count;
    }
    EXPECT_EQ(400, count);
}

// Under a service manager standard output and error are one stream that is
// read line by line: a record goes out in one write, so a line that another
// writer of the stream (a library, the program's own lines) puts out
// meanwhile comes before or after it, never inside. Before, header, text and
// line end were three writes.
TEST_F(AppenderTest, GivenAnotherWriterOfTheStream_ThenEveryRecordAndEveryBlockComesWhole) {
    const std::string text(1500, 'r');
    const std::string line = "another writer's line\n";
    const std::string block = "start line one\nstart line two\nstart line three\n";
    ::testing::internal::CaptureStderr();
    {
        ConsoleAppender appender(ConsoleAppender::kStdErr);
        auto record = Pushed(Error, text, {"r"});
        // Each writer puts out a fixed number of lines: how far they overlap
        // is up to the scheduler, and whatever overlap comes must leave every
        // line whole.
        std::thread logging([&] {
            for (int i = 0; i < 2000; ++i) appender.Append(*record);
        });
        std::thread raw([&] {
            for (int i = 0; i < 500; ++i) ASSERT_EQ(ssize_t(line.size()), ::write(2, line.data(), line.size()));
        });
        std::thread blocks([&] {
            for (int i = 0; i < 500; ++i) EXPECT_TRUE(WriteToConsole(ConsoleAppender::kStdErr, block));
        });
        logging.join();
        raw.join();
        blocks.join();
    }
    const std::string out = ::testing::internal::GetCapturedStderr();
    std::istringstream lines(out);
    std::string l, previous, firstBad;
    size_t records = 0, others = 0, starts = 0, bad = 0;
    auto isBad = [&](bool b) {
        if (b && bad++ == 0) firstBad = l.substr(0, 80);
    };
    while (std::getline(lines, l)) {
        if (l.find("(r):") != std::string::npos) {
            isBad(l.substr(l.find("(r):") + 4) != text);
            ++records;
        } else if (l == "another writer's line") {
            ++others;
        } else if (l.rfind("start line ", 0) == 0) {
            // The block's lines follow each other.
            isBad((l == "start line two" && previous != "start line one") ||
                  (l == "start line three" && previous != "start line two"));
            ++starts;
        } else {
            isBad(true);
        }
        previous = l;
    }
    EXPECT_EQ(0u, bad) << "lines of pieces, the first: " << firstBad;
    EXPECT_EQ(2000u, records);
    EXPECT_EQ(500u, others);
    EXPECT_EQ(1500u, starts);
}

TEST_F(AppenderTest, DefaultSinkPrintsToStderrAndAndroidAppenderDropsAll) {
    FixStamps();
    LogCore::Get().AddDefaultSink(kAllButTrace);
    Logger logger("orvtest.default", false);
    EXPECT_FALSE(logger.HasSink(Trace));
    ASSERT_TRUE(logger.HasSink(Debug));
    ::testing::internal::CaptureStderr();
    auto record = boost::make_shared<LogRecord>(Debug);
    record->WriteData("hello", 5);
    logger.PushRecord(record);
    AndroidAppender android("");
    android.Append(*Pushed(Debug, "dropped", {"x"}));
    EXPECT_EQ("D [2024-03-05 07:08:09.010][t:1234](orvtest.default):hello\n", ::testing::internal::GetCapturedStderr());
}

}  // namespace
