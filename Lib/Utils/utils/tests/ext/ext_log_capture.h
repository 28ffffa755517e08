// Collects the lines of the "utils" logger while it lives, for tests that
// check what the utility extensions log.
#pragma once

#include <orvlog/appender.h>
#include <orvlog/logcore.h>
#include <orvlog/logrecord.h>

#include <boost/make_shared.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace ext_test {

class UtilsLogCapture {
public:
    UtilsLogCapture() : appender_(boost::make_shared<Appender>()) {
        orvlog::LogSinkPtr sink = boost::make_shared<orvlog::LogSink>();
        sink->AddAppender(appender_);
        orvlog::FilterRules rules;
        rules.insert(orvlog::FilterRule("utils", orvlog::kAllSeverities));
        orvlog::LogCore::Get().RemoveAllSinks();
        orvlog::LogCore::Get().AddSink(rules, sink);
    }
    ~UtilsLogCapture() { orvlog::LogCore::Get().RemoveAllSinks(); }

    std::vector<std::string> Lines() const { return appender_->Lines(); }
    bool Contains(const std::string& text) const {
        for (const std::string& l : Lines())
            if (l.find(text) != std::string::npos) return true;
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

}  // namespace ext_test
