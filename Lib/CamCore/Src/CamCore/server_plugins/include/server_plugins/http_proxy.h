// The cloud command "http_proxy.request": performs an http(s) request for
// the cloud and sends the answer back as "http_proxy.reply" fragments, each
// with one Base64 part of the body as it arrives (the first also with
// "status", "reason" and "headers"); each fragment waits until the cloud
// transport has queued it. Only commands that came over the cloud link are
// served, one at a time.
//
// The server's own neighbourhood stays out of reach: every connect,
// redirects included, passes utils::OutboundAddressAllowed with the options'
// networks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include <utils/http_client.h>

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace http_proxy {

struct Options {
    // Addresses reachable all the same ("127.0.0.2", "10.0.0.0/8", "::1/128").
    std::vector<std::string> allowedNetworks;
    int defaultTimeoutSec = 120;                 // when the request names none
    uint64_t maxResponseBytes = 1ull << 30;      // body bytes passed on per request
};

// What a request asks for, read and checked; throws std::runtime_error
// naming the member that is wrong.
struct Request {
    std::string uid;
    size_t chunkSize = 1024;
    std::string url;
    std::string method;
    bool followRedirects = false;
    bool decodeChunked = false;
    int timeoutSec = 0;
    std::string body;  // decoded
    std::vector<std::pair<std::string, std::string>> headers;
};
Request ReadRequest(const Json::Value& cmd);

}  // namespace http_proxy

class HttpProxyRequestHandler {
public:
    // Throws std::runtime_error when the command cannot be subscribed.
    HttpProxyRequestHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                            const http_proxy::Options& options = http_proxy::Options());
    ~HttpProxyRequestHandler();
    HttpProxyRequestHandler(const HttpProxyRequestHandler&) = delete;
    HttpProxyRequestHandler& operator=(const HttpProxyRequestHandler&) = delete;

    class Private;

private:
    std::unique_ptr<Private> d_;
};
