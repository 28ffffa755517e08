// Helpers of the logging tests: an appender that keeps its lines, and a
// fixture that leaves the process-wide core empty before and after a test.
#pragma once

#include <orvlog/appender.h>
#include <orvlog/logcore.h>
#include <orvlog/logger.h>
#include <orvlog/logrecord.h>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace orvlog_test {

// Keeps every appended line (header + message); can be made to block or throw.
class CaptureAppender : public orvlog::AppenderBase {
public:
    explicit CaptureAppender(bool fullHeader = true) : orvlog::AppenderBase(fullHeader) {}

    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_.size();
    }
    std::vector<orvlog::Severity> Severities() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return severities_;
    }
    // While blocked, DoAppend waits (to hold the background writer still).
    void Block() {
        std::lock_guard<std::mutex> lock(mutex_);
        blocked_ = true;
    }
    void Unblock() {
        std::lock_guard<std::mutex> lock(mutex_);
        blocked_ = false;
        cv_.notify_all();
    }
    bool IsWaiting() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }
    void ThrowOn(const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex_);
        throwOn_ = message;
    }

protected:
    void DoAppend(const orvlog::LogRecord& record) override {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_ = blocked_;
        cv_.wait(lock, [this] { return !blocked_; });
        waiting_ = false;
        const std::string message(record.Text().data(), record.MessageSize());
        if (!throwOn_.empty() && message == throwOn_) throw std::runtime_error("appender broke on purpose");
        lines_.push_back(Header() + message);
        severities_.push_back(record.GetSeverity());
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool blocked_ = false;
    bool waiting_ = false;
    std::string throwOn_;
    std::vector<std::string> lines_;
    std::vector<orvlog::Severity> severities_;
};

// A record as the logger leaves it after the push.
inline boost::shared_ptr<orvlog::LogRecord> Pushed(orvlog::Severity severity, const std::string& text,
                                                   const orvlog::TagList& tag) {
    auto record = boost::make_shared<orvlog::LogRecord>(severity);
    record->WriteData(text.data(), static_cast<int>(text.size()));
    record->text_.push_back('\0');
    record->tag_ = boost::make_shared<orvlog::TagList>(tag);
    return record;
}

// Registers one sink holding the appenders under the rules.
inline void AddSinkWith(const orvlog::FilterRules& rules,
                        const std::vector<boost::shared_ptr<orvlog::AppenderBase>>& appenders) {
    orvlog::LogSinkPtr sink = boost::make_shared<orvlog::LogSink>();
    for (const auto& a : appenders) sink->AddAppender(a);
    orvlog::LogCore::Get().AddSink(rules, sink);
}

inline orvlog::FilterRules Rules(std::initializer_list<orvlog::FilterRule> rules) {
    return orvlog::FilterRules(rules.begin(), rules.end());
}

// Fixed record stamps, so headers can be compared whole.
inline long long FixedTime() { return 1709622489010LL; }  // 2024-03-05 07:08:09.010 UTC
inline unsigned int FixedThread() { return 1234; }

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvlog::LogCore::Get().StopAsyncLogProc();
        orvlog::LogCore::Get().RemoveAllSinks();
    }
    void TearDown() override {
        orvlog::LogCore::Get().StopAsyncLogProc();
        orvlog::LogCore::Get().RemoveAllSinks();
        orvlog::LogSysInfo::getTimeFunc_ = &orvlog::GetLocalTimeInMs;
        orvlog::LogSysInfo::getThreadIdFunc_ = &orvlog::GetThisThreadId;
    }
    void FixStamps() {
        orvlog::LogSysInfo::SetGetTimeFunc(&FixedTime);
        orvlog::LogSysInfo::SetGetThreadIdFunc(&FixedThread);
    }
};

}  // namespace orvlog_test
