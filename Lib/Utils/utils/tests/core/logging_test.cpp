#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <orvlog/appender.h>
#include <orvlog/logcore.h>

#include "kvtest/kvtest.h"
#include "utils/file.h"
#include "utils/logging.h"

namespace {

std::string StopCapture() {
    std::cout.flush();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(UtilityLogging, InstallLoggerPrintsDebugAndUpOnStdout) {
    const int answer = 42;
    testing::internal::CaptureStdout();
    utils::InstallLogger(&std::cout);
    UTILS_LOG_TRACE("utils::Probe") << "trace-line";
    UTILS_LOG_DEBUG("utils::Probe") << "debug-line " << UTILS_LOG_ARG(answer);
    ORV_LOG(utils, ::orvlog::Error) << "plain-error";
    utils::InstallLogger();
    UTILS_LOG_ERROR("utils::Probe") << "after-removal";
    const std::string out = StopCapture();
    EXPECT_FALSE(Has(out, "trace-line")) << out;
    EXPECT_TRUE(Has(out, "(utils):<utils::Probe> debug-line answer=`42'")) << out;
    EXPECT_TRUE(Has(out, "E [")) << out;
    EXPECT_TRUE(Has(out, "plain-error")) << out;
    EXPECT_FALSE(Has(out, "after-removal")) << out;
}

TEST(UtilityLogging, InstallLoggerIgnoresOtherStreams) {
    std::ostringstream other;
    testing::internal::CaptureStdout();
    utils::InstallLogger(&std::cout);
    utils::InstallLogger(&other);  // changes nothing: the stdout sink stays
    UTILS_LOG_INFO("utils::Probe") << "still-on-stdout";
    utils::InstallLogger();
    const std::string out = StopCapture();
    EXPECT_TRUE(Has(out, "still-on-stdout")) << out;
    EXPECT_TRUE(other.str().empty());
}

// The file layer traces opens, closes and whole-file failures, and logging
// does not disturb the errno a failed open leaves for the caller.
TEST(UtilityLogging, FileTracesAndKeepsErrno) {
    kvtest::TempDir dir;
    const std::string path = dir.file("traced");
    auto sink = boost::make_shared<orvlog::LogSink>();
    sink->AddAppender(boost::make_shared<orvlog::ConsoleAppender>(orvlog::ConsoleAppender::kStdOut));
    orvlog::FilterRules rules;
    rules.insert(orvlog::FilterRule("utils", orvlog::kAllSeverities));
    testing::internal::CaptureStdout();
    orvlog::LogCore::Get().RemoveAllSinks();
    orvlog::LogCore::Get().AddSink(rules, sink);
    {
        utils::File f;
        ASSERT_TRUE(f.Open(path, utils::File::kCreate | utils::File::kWrite));
        EXPECT_FALSE(f.Open(dir.file("missing"), utils::File::kRead));
        EXPECT_EQ(ENOENT, errno);
    }
    std::string s;
    EXPECT_FALSE(utils::ReadFile(dir.path(), &s));
    orvlog::LogCore::Get().RemoveAllSinks();
    const std::string out = StopCapture();
    EXPECT_TRUE(Has(out, "<utils::File> Open(\"" + path + "\"): fd=")) << out;
    EXPECT_TRUE(Has(out, "<utils::File> Open(\"" + dir.file("missing") + "\") FAILED: " + std::strerror(ENOENT)))
        << out;
    EXPECT_TRUE(Has(out, "<utils::File> Close(): fd=")) << out;
    EXPECT_TRUE(Has(out, "<utils::File> ReadFile(): failed to")) << out;
    EXPECT_TRUE(Has(out, "filename=`" + dir.path() + "'")) << out;
}
