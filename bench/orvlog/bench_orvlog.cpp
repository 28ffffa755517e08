// Logging costs, ours against spdlog writing the same line in the same run:
//  - a statement whose severity no sink wants (time and allocations);
//  - lines per second into a file, in the logging thread and through the
//    background writer (timed until the last line is written).
// Prints each figure and the ratio ours / spdlog.
#include <orvlog/fileappender.h>
#include <orvlog/logcore.h>
#include <orvlog/logger.h>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <unistd.h>

ORV_LOG_DEFINE_LOGGER(bench_orvlog)

// Counted by the replaced operator new (alloc_count.cpp).
extern std::atomic<long> allocations;

namespace {


typedef std::chrono::steady_clock Clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long CountLines(const std::string& path) {
    std::ifstream in(path);
    long n = 0;
    std::string line;
    while (std::getline(in, line)) ++n;
    return n;
}

// Keeps the compiler from dropping the loop.
volatile int sink_;

double OrvlogDisabledNs(long iterations, long* allocs) {
    orvlog::LogCore::Get().RemoveAllSinks();
    orvlog::FilterRules rules;
    rules.insert(orvlog::FilterRule(orvlog::Error));
    auto sink = boost::make_shared<orvlog::LogSink>();
    sink->AddAppender(boost::make_shared<orvlog::FileAppender>("/dev/null", 0, 1, orvlog::FileAppender::kAppend));
    orvlog::LogCore::Get().AddSink(rules, sink);
    ORV_LOG_DEBUG(bench_orvlog) << "warm " << 1;
    const long before = allocations.load();
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < iterations; ++i) {
        ORV_LOG_DEBUG(bench_orvlog) << "request " << i << " took " << 17 << " ms";
        sink_ = static_cast<int>(i);
    }
    const double ns = SecondsSince(start) * 1e9 / static_cast<double>(iterations);
    *allocs = allocations.load() - before;
    orvlog::LogCore::Get().RemoveAllSinks();
    return ns;
}

double SpdlogDisabledNs(long iterations, long* allocs) {
    auto logger = spdlog::basic_logger_mt("disabled", "/dev/null");
    logger->set_level(spdlog::level::err);
    const long before = allocations.load();
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < iterations; ++i) {
        logger->debug("request {} took {} ms", i, 17);
        sink_ = static_cast<int>(i);
    }
    const double ns = SecondsSince(start) * 1e9 / static_cast<double>(iterations);
    *allocs = allocations.load() - before;
    spdlog::drop("disabled");
    return ns;
}

// Lines per second into path; async goes through the background writer.
double OrvlogFileRate(const std::string& path, long lines, bool async, int bufferedLines) {
    std::remove(path.c_str());
    orvlog::LogCore& core = orvlog::LogCore::Get();
    core.RemoveAllSinks();
    orvlog::FilterRules rules;
    rules.insert(orvlog::FilterRule(orvlog::kAllSeverities));
    auto appender = boost::make_shared<orvlog::FileAppender>(path, 0, bufferedLines, orvlog::FileAppender::kTruncate);
    appender->SetAsync(async);
    auto sink = boost::make_shared<orvlog::LogSink>();
    sink->AddAppender(appender);
    core.AddSink(rules, sink);
    if (async) core.StartAsyncLogProc(8192);
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < lines; ++i) ORV_LOG_INFO(bench_orvlog) << "request " << i << " took " << 17 << " ms";
    if (async) core.StopAsyncLogProc();
    appender->Close();
    const double seconds = SecondsSince(start);
    core.RemoveAllSinks();
    const long written = CountLines(path);
    if (written != lines) std::printf("  (orvlog wrote %ld of %ld lines: the rest became lost-messages notices)\n", written, lines);
    std::remove(path.c_str());
    return static_cast<double>(written) / seconds;
}

// flushEachLine: every line reaches the file before the call returns, as
// with our unbuffered appender.
double SpdlogFileRate(const std::string& path, long lines, bool async, bool flushEachLine = false) {
    std::remove(path.c_str());
    std::shared_ptr<spdlog::logger> logger;
    if (async) {
        spdlog::init_thread_pool(8192, 1);
        logger = spdlog::basic_logger_mt<spdlog::async_factory>("file", path, true);
    } else {
        logger = spdlog::basic_logger_mt("file", path, true);
    }
    // The same line as ours: "I [2024-03-05 07:08:09.010][t:1234](bench.orvlog):..."
    logger->set_pattern("%L [%Y-%m-%d %H:%M:%S.%e][t:%t](bench.orvlog):%v", spdlog::pattern_time_type::utc);
    logger->set_level(spdlog::level::trace);
    if (flushEachLine) logger->flush_on(spdlog::level::trace);
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < lines; ++i) logger->info("request {} took {} ms", i, 17);
    logger->flush();
    spdlog::drop("file");
    logger.reset();
    if (async) spdlog::shutdown();  // joins the pool: every line is written
    const double seconds = SecondsSince(start);
    const long written = CountLines(path);
    std::remove(path.c_str());
    return static_cast<double>(written) / seconds;
}

void PrintRate(const char* what, double ours, double theirs) {
    std::printf("%-44s orvlog %10.0f lines/s   spdlog %10.0f lines/s   ratio %.2f\n", what, ours, theirs,
                ours / theirs);
}

}  // namespace

int main() {
    const long disabledIterations = 200000000;
    long ourAllocs = 0, theirAllocs = 0;
    const double ours = OrvlogDisabledNs(disabledIterations, &ourAllocs);
    const double theirs = SpdlogDisabledNs(disabledIterations, &theirAllocs);
    std::printf("%-44s orvlog %6.2f ns (%ld allocations)   spdlog %6.2f ns (%ld allocations)   ratio %.2f "
                "(spdlog time / ours; target: ours <= 5 ns)\n",
                "disabled statement", ours, ourAllocs, theirs, theirAllocs, theirs / ours);

    const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string path = dir + "/bench_orvlog_" + std::to_string(::getpid()) + ".log";
    const long lines = 1000000;
    PrintRate("file, logging thread, unbuffered", OrvlogFileRate(path, lines, false, 1),
              SpdlogFileRate(path, lines, false));
    PrintRate("file, logging thread, each line flushed", OrvlogFileRate(path, lines, false, 1),
              SpdlogFileRate(path, lines, false, true));
    PrintRate("file, logging thread, 64-line batches", OrvlogFileRate(path, lines, false, 64),
              SpdlogFileRate(path, lines, false));
    PrintRate("file, background writer, unbuffered", OrvlogFileRate(path, lines, true, 1),
              SpdlogFileRate(path, lines, true));
    PrintRate("file, background writer, each line flushed", OrvlogFileRate(path, lines, true, 1),
              SpdlogFileRate(path, lines, true, true));
    PrintRate("file, background writer, 64-line batches", OrvlogFileRate(path, lines, true, 64),
              SpdlogFileRate(path, lines, true));
    std::printf("(target: ratio >= 0.50 for lines per second)\n");
    return 0;
}
