// "/archive/days" and "/archive/list": which days of a time range hold
// recordings of a camera, and its records, as JSON (or JSONP).
//
// HandleRequest runs on the I/O thread and starts one search (MediaHooks);
// the search answers on its own thread. The lock serialises the answer and
// OnCancelled, so no answer leaves after OnCancelled has returned. The search
// callbacks hold the handler weakly and hand a last reference to the
// listener's release queue; the destructor stops a running search.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <cc_http/request_handler.h>

#include "cc_http_media/media_hooks.h"

namespace cc_http_backend {

class ArchiveSearchHandlerBase : public RequestHandler {
public:
    ArchiveSearchHandlerBase(http_backend::HttpSession& session, std::shared_ptr<const MediaHooks> hooks);
    ~ArchiveSearchHandlerBase() override;
    void OnCancelled() override;

protected:
    void ProcessError(int code, const std::string& text);
    void Answer(const Json::Value& value);
    // Runs fn(handler) on a live handler; the last reference goes to the
    // release queue, never dropped on the search thread.
    template <class H, class Fn>
    static auto Guarded(std::weak_ptr<RequestHandler> weak, Fn fn) {
        return [weak, fn](const auto&... args) {
            std::shared_ptr<RequestHandler> self = weak.lock();
            if (!self)
                return;
            fn(static_cast<H*>(self.get()), args...);
            static_cast<H*>(self.get())->ReleaseSelf(std::move(self));
        };
    }

    std::shared_ptr<const MediaHooks> hooks;
    std::shared_ptr<ArchiveSearch> task;
    std::recursive_mutex lock;
    bool cancelled = false;
    bool answered = false;
};

class ArchiveDaysHandler : public ArchiveSearchHandlerBase {
public:
    using ArchiveSearchHandlerBase::ArchiveSearchHandlerBase;
    void HandleRequest() override;

private:
    void ProcessRecords(const std::vector<ArchiveDay>& days);
};

class ArchiveListHandler : public ArchiveSearchHandlerBase {
public:
    using ArchiveSearchHandlerBase::ArchiveSearchHandlerBase;
    void HandleRequest() override;

private:
    void ProcessRecords(const std::vector<ArchiveRecord>& records);
};

}  // namespace cc_http_backend
