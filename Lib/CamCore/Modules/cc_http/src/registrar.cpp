#include "cc_http/registrar.h"

#include <utils/time.h>

#include "log.h"

namespace http_backend {

void Registrar::InputScope(const std::string& scope, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    current_.clear();
    current_.append("<").append(scope).append(">::").append(name);
    startMs_ = utils::GetLocalTimeInMs();
}

void Registrar::OutputScope() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (startMs_ <= 0) return;
    if (orv_log_logger__http_backend().HasSink(orvlog::Trace)) {
        HB_LOG(Trace, "registrar", "OutputScope")
            << current_ << ", execution time: " << (utils::GetLocalTimeInMs() - startMs_) << " ms";
    }
    startMs_ = 0;
}

void Registrar::LogLastHandlerCall() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (startMs_ <= 0) return;
    const time_t sec = static_cast<time_t>(startMs_ / 1000);
    // The stuck task's own name is the one clue a developer has to the stall.
    HB_LOG(Warning, "registrar", "LogLastHandlerCall")
        << "The HTTP server has been stuck in " << current_ << " since "
        << utils::TimeToStrUtc(sec, "%Y-%m-%d %H:%M:%S") << "." << (startMs_ % 1000);
}

}  // namespace http_backend
