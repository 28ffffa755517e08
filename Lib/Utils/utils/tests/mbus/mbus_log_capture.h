// Collects what the named loggers write while the object lives, for tests
// that check the bus's log lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <orvlog/appender.h>
#include <orvlog/logcore.h>
#include <orvlog/logrecord.h>

namespace mbustest {

class LogCapture {
public:
    explicit LogCapture(const std::vector<std::string>& loggers) : appender_(boost::make_shared<Appender>()) {
        orvlog::LogSinkPtr sink = boost::make_shared<orvlog::LogSink>();
        sink->AddAppender(appender_);
        orvlog::FilterRules rules;
        for (const std::string& l : loggers) rules.insert(orvlog::FilterRule(l, orvlog::kAllSeverities));
        orvlog::LogCore::Get().RemoveAllSinks();
        orvlog::LogCore::Get().AddSink(rules, sink);
    }
    ~LogCapture() { orvlog::LogCore::Get().RemoveAllSinks(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const { return appender_->Lines(); }
    bool Has(const std::string& line) const {
        for (const std::string& l : Lines())
            if (l == line) return true;
        return false;
    }

private:
    class Appender : public orvlog::AppenderBase {
    public:
        Appender() : orvlog::AppenderBase(false) {}
        std::vector<std::string> Lines() const {
            std::lock_guard<std::mutex> l(m_);
            return lines_;
        }

    protected:
        void DoAppend(const orvlog::LogRecord& record) override {
            std::lock_guard<std::mutex> l(m_);
            lines_.push_back(std::string(record.Text().data(), record.MessageSize()));
        }

    private:
        mutable std::mutex m_;
        std::vector<std::string> lines_;
    };

    boost::shared_ptr<Appender> appender_;
};

}  // namespace mbustest
