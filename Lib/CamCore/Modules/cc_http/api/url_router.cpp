#include "cc_http/url_router.h"

#include <algorithm>
#include <vector>

#include <cc_jsoncmd/cc_info_subscribe.h>

#include "cc_http/handlers.h"
#include "cc_http/mdctl.h"
#include "cc_http/ptz_handler.h"
#include "cc_http/vca_config.h"

namespace cc_http_backend {

namespace http = boost::beast::http;

UrlRouter::UrlRouter(boost::shared_ptr<utils::mbus::MsgBus> bus, CoreHooks hooks) {
    if (!hooks.requestStreamInfo) {
        hooks.requestStreamInfo = [](const boost::shared_ptr<utils::mbus::MsgBus>& b, int timeoutMs) {
            return cc_msg::RequestCurrStreamInfo(b, timeoutMs, utils::StreamId(), boost::none);
        };
    }
    if (!hooks.requestCcInfo) {
        hooks.requestCcInfo = [](const boost::shared_ptr<utils::mbus::MsgBus>& b, int timeoutMs) {
            return cc_msg::RequestCurrCcInfo(b, timeoutMs);
        };
    }
    HooksPtr h = std::make_shared<const CoreHooks>(std::move(hooks));
    // Media, archive and recording routes belong to the media module, which
    // replaces these rows with its handlers.
    for (const char* path : {"/archive/days", "/archive/list", "/flv/archive", "/flv/live", "/preview/archive",
                             "/preview/live", "/archive/record_start", "/archive/record_commit",
                             "/archive/record_meta_add", "/cmd/archive/record"})
        AddHandler<UnavailableHandler>(path);
    AddHandler<ConnectInfoHandler>("/koravel_connect_info", h);
    AddHandler<EventHandler>("/event", bus);
    AddHandler<JsonCmdHandler>("/jsoncmd", bus);
    AddHandler<MotionDetectorHandler>("/plugin/mdctl", h);
    AddHandler<PluginHandler>("/plugin/*", h);
    AddHandler<PTZHandler>("/ptz", h);
    AddHandler<StatusHandler>("/status");
    AddHandler<StreamsInfoHandler>("/streams/info", bus, h);
    AddHandler<StreamsInfoHandler>("/streams_info", bus, h);
    AddHandler<CcInfoHandler>("/cc_info", bus, h);
    AddHandler<CcUptimeHandler>("/cc_uptime", h);
    AddHandler<VCAConfigHandler>("/vca/faces/config", h);
    AddHandler<VCAConfigHandler>("/vca/tampering/config", h);
}

UrlRouter::UrlRouter(const UrlRouter& other) {
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(other.mutex_));
    table_ = other.table_;
}

UrlRouter::UrlRouter(UrlRouter&& other) noexcept : table_(std::move(other.table_)) {}

UrlRouter& UrlRouter::operator=(const UrlRouter& other) {
    if (this == &other) return *this;
    std::unordered_map<std::string, std::shared_ptr<Base>> copy;
    {
        std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(other.mutex_));
        copy = other.table_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    table_.swap(copy);
    return *this;
}

std::vector<std::string> UrlRouter::Paths() const {
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex_));
        for (const auto& entry : table_) paths.push_back(entry.first);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::shared_ptr<UrlRouter::Base> UrlRouter::Find(const std::string& path) const {
    auto it = table_.find(path);
    if (it != table_.end()) return it->second;
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (true) {
        const std::size_t slash = path.find('/', pos);
        const std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!part.empty() || parts.empty()) parts.push_back(part);
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    while (parts.size() >= 2) {
        parts.back() = "*";
        std::string candidate;
        for (std::size_t i = 0; i < parts.size(); ++i) candidate += (i ? "/" : "") + parts[i];
        it = table_.find(candidate);
        if (it != table_.end()) return it->second;
        parts.pop_back();
    }
    return nullptr;
}

void UrlRouter::operator()(http_backend::HttpSession& session) {
    const http_backend::Request& request = session.GetRequest();
    const boost::beast::string_view target = request.target();
    std::string path(target.substr(0, target.find('?')));
    while (!path.empty() && path.back() == '/') path.pop_back();

    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Base> factory = Find(path);
    if (!factory)
        throw http_backend::HttpException(http::status::not_found, "The resource '" + path + "' was not found.");
    std::shared_ptr<RequestHandler> handler = factory->Create(session);
    if (!handler->IsSupportedHttpMethod(request.method())) {
        throw http_backend::HttpException(http::status::method_not_allowed,
                                          "The HTTP method '" + std::string(request.method_string()) +
                                              "' is not supported for the given resource.");
    }
    session.handler = handler;
    handler->HandleRequest();
}

}  // namespace cc_http_backend
