#include "test_support.h"

#include <orvlog/fileappender.h>

#include <utils/error.h>

#include <kvtest/kvtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

using namespace orvlog;

namespace {

boost::shared_ptr<LogRecord> Pushed(Severity severity, const std::string& text) {
    return orvlog_test::Pushed(severity, text, {"file"});
}

// With fixed stamps every header is this long.
const std::string kHeader = "I [2024-03-05 07:08:09.010][t:1234](file):";

std::vector<std::string> LinesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(kvtest::ReadFile(path));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line.substr(line.find("):") + 2));
    return lines;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

long long SizeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class FileAppenderTest : public orvlog_test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        FixStamps();
    }
    kvtest::TempDir dir_;
};

TEST_F(FileAppenderTest, TruncatingFirstOpenThenAppendingReopenEvery64Records) {
    const std::string path = dir_.file("a.log");
    kvtest::WriteFile(path, "old content\n");
    FileAppender appender(path, 0, 1, FileAppender::kTruncate);
    EXPECT_EQ(path, appender.GetFilename());
    EXPECT_FALSE(Exists(path + ".nothing"));
    for (int i = 0; i < 64; ++i) appender.Append(*Pushed(Info, "line " + std::to_string(i)));
    // The 64th record closed the file: a file moved away now stops receiving lines.
    ASSERT_EQ(0, ::rename(path.c_str(), dir_.file("moved.log").c_str()));
    for (int i = 64; i < 70; ++i) appender.Append(*Pushed(Info, "line " + std::to_string(i)));
    const auto first = LinesOf(dir_.file("moved.log"));
    ASSERT_EQ(64u, first.size());
    EXPECT_EQ("line 0", first[0]);
    EXPECT_EQ(std::vector<std::string>({"line 64", "line 65", "line 66", "line 67", "line 68", "line 69"}),
              LinesOf(path));
    // Reopening appends: the truncation was for the first open only.
    for (int i = 0; i < 64; ++i) appender.Append(*Pushed(Info, "more"));
    EXPECT_EQ(70u, LinesOf(path).size());
    EXPECT_EQ(kHeader + "line 64", kvtest::ReadFile(path).substr(0, kHeader.size() + 7));
}

TEST_F(FileAppenderTest, RollingKeepsNumberedBackupsNewestFirst) {
    const std::string path = dir_.file("r.log");
    RollingFileAppender appender(path, 1, 3, 1);
    const std::string pad(58, '.');  // 42 + 58 + 4 digits + newline = 105 bytes a line
    for (int i = 0; i < 100; ++i) {
        char n[8];
        std::snprintf(n, sizeof(n), "%04d", i);
        appender.Append(*Pushed(Info, pad + n));
    }
    EXPECT_TRUE(Exists(path + ".1"));
    EXPECT_TRUE(Exists(path + ".2"));
    EXPECT_TRUE(Exists(path + ".3"));
    EXPECT_FALSE(Exists(path + ".4"));
    // A file is rotated by the first record that finds it at 1024 bytes or
    // more, so every backup holds ten whole lines.
    for (const char* suffix : {".1", ".2", ".3"}) EXPECT_EQ(1050, SizeOf(path + suffix)) << suffix;
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & 007) << "log files give others no access";
    const auto current = LinesOf(path);
    const auto newest = LinesOf(path + ".1");
    const auto oldest = LinesOf(path + ".3");
    ASSERT_FALSE(current.empty());
    EXPECT_EQ(pad + "0099", current.back());
    EXPECT_EQ(pad + "0090", current.front());
    EXPECT_EQ(pad + "0080", newest.front());
    EXPECT_EQ(pad + "0060", oldest.front());
}

TEST_F(FileAppenderTest, BackupCountIsClampedAndZeroRestartsTheFile) {
    const struct {
        int backups;
        int kept;
    } cases[] = {{15, 9}, {-2, 0}, {0, 0}, {1, 1}};
    for (const auto& c : cases) {
        kvtest::TempDir dir;
        const std::string path = dir.file("c.log");
        RollingFileAppender appender(path, 1, c.backups, 1);
        for (int i = 0; i < 150; ++i) appender.Append(*Pushed(Info, std::string(100, 'x')));
        for (int k = 1; k <= 10; ++k) EXPECT_EQ(k <= c.kept, Exists(path + "." + std::to_string(k))) << c.backups << " " << k;
        EXPECT_LT(SizeOf(path), 1024 + 200);
    }
    // The plain appender deletes and restarts as well.
    const std::string plain = dir_.file("plain.log");
    FileAppender appender(plain, 1, 1, FileAppender::kAppend);
    for (int i = 0; i < 50; ++i) appender.Append(*Pushed(Info, std::string(100, 'y')));
    EXPECT_LT(SizeOf(plain), 1024 + 200);
    EXPECT_FALSE(Exists(plain + ".1"));
}

TEST_F(FileAppenderTest, BufferedLinesGoOutInBatchesAndWarningsAtOnce) {
    const std::string path = dir_.file("b.log");
    FileAppender appender(path, 0, 10, FileAppender::kAppend);
    for (int i = 0; i < 9; ++i) appender.Append(*Pushed(Info, "info " + std::to_string(i)));
    EXPECT_EQ(0, SizeOf(path));
    appender.Append(*Pushed(Debug, "tenth"));
    EXPECT_EQ(10u, LinesOf(path).size());
    appender.Append(*Pushed(Info, "pending"));
    appender.Append(*Pushed(Warning, "warning"));
    auto lines = LinesOf(path);
    ASSERT_EQ(12u, lines.size());
    EXPECT_EQ("pending", lines[10]);
    EXPECT_EQ("warning", lines[11]);
    // A line that would take the buffer to 4096 bytes is written at once, after the pending ones.
    appender.Append(*Pushed(Info, "small"));
    appender.Append(*Pushed(Info, std::string(4096 - kHeader.size() - 1 - 1, 'L')));
    lines = LinesOf(path);
    ASSERT_EQ(14u, lines.size());
    EXPECT_EQ("small", lines[12]);
    appender.Append(*Pushed(Info, "flushed by close"));
    appender.Close();
    EXPECT_EQ("flushed by close", LinesOf(path).back());
}

TEST_F(FileAppenderTest, NegativeSizeLimitThrows) {
    try {
        FileAppender appender(dir_.file("n.log"), -1, 1, FileAppender::kAppend);
        FAIL() << "no exception";
    } catch (const utils::Error& e) {
        EXPECT_STREQ("FileAppender neg filesize", e.what());
    }
}

TEST_F(FileAppenderTest, GivenUnwritablePath_ThenReportsOnceAndWritesWhenItAppears) {
    const std::string subdir = dir_.file("later");
    const std::string path = subdir + "/x.log";
    RollingFileAppender appender(path, 10, 2, 1);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) EXPECT_NO_THROW(appender.Append(*Pushed(Error, "lost")));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(path));
    EXPECT_NE(std::string::npos, err.find("No such file or directory"));
    EXPECT_EQ(err.find("orvlog:"), err.rfind("orvlog:"));
    ASSERT_EQ(0, ::mkdir(subdir.c_str(), 0770));
    appender.Append(*Pushed(Error, "written"));
    EXPECT_EQ(std::vector<std::string>({"written"}), LinesOf(path));
}

TEST_F(FileAppenderTest, GivenFullDisk_ThenReportsOnceDropsLinesAndKeepsRunning) {
    ASSERT_TRUE(Exists("/dev/full"));
    FileAppender appender("/dev/full", 0, 1, FileAppender::kAppend);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i) EXPECT_NO_THROW(appender.Append(*Pushed(Info, "no room")));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("No space left on device"));
    EXPECT_EQ(err.find("orvlog:"), err.rfind("orvlog:"));
}

TEST_F(FileAppenderTest, WriterAppendsToRollingFileAndStopDrains) {
    const std::string path = dir_.file("w.log");
    auto appender = boost::make_shared<RollingFileAppender>(path, 64, 2, 1);
    appender->SetAsync(true);
    orvlog_test::AddSinkWith(orvlog_test::Rules({FilterRule(kAllSeverities)}), {appender});
    LogCore::Get().StartAsyncLogProc(10000);
    Logger logger("file", false);
    ASSERT_TRUE(logger.HasSink(Info));
    for (int i = 0; i < 2000; ++i) {
        auto record = boost::make_shared<LogRecord>(Info);
        const std::string text = "async " + std::to_string(i);
        record->WriteData(text.data(), static_cast<int>(text.size()));
        logger.PushRecord(record);
    }
    LogCore::Get().StopAsyncLogProc();
    std::vector<std::string> all = LinesOf(path + ".2");
    for (const char* f : {".1", ""})
        for (const auto& l : LinesOf(path + f)) all.push_back(l);
    ASSERT_EQ(2000u, all.size());
    for (int i = 0; i < 2000; ++i) ASSERT_EQ("async " + std::to_string(i), all[i]);
}

}  // namespace
