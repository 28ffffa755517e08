// Collects what loggers write while the object lives, for tests that check
// log lines. Header-only, so kvtest_support itself does not link orvlog: only
// tests that link it include this. It replaces every sink of the process-wide
// log core and removes them again when it goes; lines may be written from any
// thread and read at any time.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <orvlog/appender.h>
#include <orvlog/logcore.h>
#include <orvlog/logrecord.h>

namespace kvtest {

class LogCapture {
public:
    // Captures the named loggers (and those below them); with none named,
    // every logger.
    explicit LogCapture(const std::vector<std::string>& loggers = {}) : appender_(boost::make_shared<Appender>()) {
        orvlog::LogSinkPtr sink = boost::make_shared<orvlog::LogSink>();
        sink->AddAppender(appender_);
        orvlog::FilterRules rules;
        for (const std::string& l : loggers) rules.insert(orvlog::FilterRule(l, orvlog::kAllSeverities));
        if (loggers.empty()) rules.insert(orvlog::FilterRule(orvlog::kAllSeverities));
        orvlog::LogCore::Get().RemoveAllSinks();
        orvlog::LogCore::Get().AddSink(rules, sink);
    }
    ~LogCapture() { orvlog::LogCore::Get().RemoveAllSinks(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages, without header.
    std::vector<std::string> Lines() const { return appender_->Lines(false); }
    // The messages of these severities (orvlog::Error | orvlog::Fatal ...).
    std::vector<std::string> Lines(orvlog::Severity severities) const { return appender_->Lines(false, severities); }
    // "logger.name: message"
    std::vector<std::string> TaggedLines() const { return appender_->Lines(true); }
    // Some message is exactly `line`.
    bool Has(const std::string& line) const {
        for (const std::string& l : Lines())
            if (l == line) return true;
        return false;
    }
    // Some message contains `text`.
    bool Contains(const std::string& text) const { return Count(text) > 0; }
    // How many messages contain `text`.
    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (const std::string& l : Lines()) n += l.find(text) != std::string::npos;
        return n;
    }

private:
    class Appender : public orvlog::AppenderBase {
    public:
        Appender() : orvlog::AppenderBase(false) {}
        std::vector<std::string> Lines(bool tagged, orvlog::Severity severities = orvlog::kAllSeverities) const {
            std::lock_guard<std::mutex> l(m_);
            std::vector<std::string> out;
            for (size_t i = 0; i < messages_.size(); ++i)
                if (severities_[i] & severities) out.push_back(tagged ? tags_[i] + ": " + messages_[i] : messages_[i]);
            return out;
        }

    protected:
        void DoAppend(const orvlog::LogRecord& record) override {
            std::string tags;
            if (record.GetTag())
                for (const std::string& t : *record.GetTag()) tags += (tags.empty() ? "" : ".") + t;
            std::lock_guard<std::mutex> l(m_);
            messages_.emplace_back(record.Text().data(), record.MessageSize());
            tags_.push_back(std::move(tags));
            severities_.push_back(record.GetSeverity());
        }

    private:
        mutable std::mutex m_;
        std::vector<std::string> messages_;
        std::vector<std::string> tags_;
        std::vector<orvlog::Severity> severities_;
    };

    boost::shared_ptr<Appender> appender_;
};

}  // namespace kvtest
