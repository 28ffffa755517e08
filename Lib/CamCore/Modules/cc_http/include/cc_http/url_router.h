// The HTTP handler of the server: finds the handler class by the request path
// (exact, then "/a/b/*" style fallbacks), makes a handler for the request,
// checks its method (405), attaches it to the session and runs HandleRequest.
// 404 for an unknown path. Called on the I/O thread; AddHandler may be called
// from any thread.
//
// Other modules add their routes with AddHandler on the router the core
// installs (a later entry for a path replaces the earlier one).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "cc_http/core_hooks.h"
#include "cc_http/request_handler.h"

namespace cc_http_backend {

class UrlRouter {
public:
    class Base {
    public:
        virtual ~Base() = default;
        virtual std::shared_ptr<RequestHandler> Create(http_backend::HttpSession& session) = 0;
    };

    template <class H, class... Args>
    class Derived : public Base {
    public:
        explicit Derived(Args... args) : args_(std::move(args)...) {}
        std::shared_ptr<RequestHandler> Create(http_backend::HttpSession& session) override {
            return std::apply([&session](const Args&... a) { return std::make_shared<H>(session, a...); }, args_);
        }

    private:
        std::tuple<Args...> args_;
    };

    UrlRouter(boost::shared_ptr<utils::mbus::MsgBus> bus, CoreHooks hooks = CoreHooks());
    UrlRouter(const UrlRouter& other);
    UrlRouter(UrlRouter&& other) noexcept;
    UrlRouter& operator=(const UrlRouter& other);

    template <class H, class... Args>
    void AddHandler(const std::string& path, Args... args) {
        auto f = std::make_shared<Derived<H, Args...>>(std::move(args)...);
        std::lock_guard<std::mutex> lock(mutex_);
        table_[path] = std::move(f);
    }

    void operator()(http_backend::HttpSession& session);

    // The paths of the table ("/plugin/*" for a fallback), sorted.
    std::vector<std::string> Paths() const;

private:
    std::shared_ptr<Base> Find(const std::string& path) const;

    std::unordered_map<std::string, std::shared_ptr<Base>> table_;
    std::mutex mutex_;
};

}  // namespace cc_http_backend
