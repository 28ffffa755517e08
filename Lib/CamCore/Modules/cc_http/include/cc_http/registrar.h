// The record of the completion handler running on the server's I/O thread,
// read by the watchdog when that thread stalls. Registrar calls may come from
// any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace http_backend {

class Registrar {
public:
    void InputScope(const std::string& scope, const std::string& name);
    void OutputScope();
    // Warns with the handler entered last and its start time, when one runs.
    void LogLastHandlerCall();

private:
    std::mutex mutex_;
    std::string current_;
    long long startMs_ = 0;
};

// Records a handler's entry at construction and its end at destruction.
class HandlerScope {
public:
    HandlerScope(std::shared_ptr<Registrar> registrar, const std::string& scope, const char* name)
        : registrar_(std::move(registrar)) {
        if (registrar_) registrar_->InputScope(scope, name);
    }
    ~HandlerScope() {
        if (registrar_) registrar_->OutputScope();
    }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    std::shared_ptr<Registrar> registrar_;
};

}  // namespace http_backend
