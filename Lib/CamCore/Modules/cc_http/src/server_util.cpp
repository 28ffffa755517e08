#include "server_util.h"

#include <sstream>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <utils/secret_text.h>

namespace http_backend {

std::string MaskTarget(boost::beast::string_view target) {
    return utils::MaskQuerySecrets(std::string(target));
}

std::string DescribeRequest(const Request& request) {
    std::ostringstream os;
    os << request.method_string() << ' ' << MaskTarget(request.target()) << " HTTP/" << request.version() / 10 << '.'
       << request.version() % 10 << "\r\n";
    for (const auto& f : request) {
        os << f.name_string() << ": ";
        if (f.name() == boost::beast::http::field::authorization) {
            os << "***";
        } else {
            os << f.value();
        }
        os << "\r\n";
    }
    os << "(body: " << request.body().size() << " bytes)";
    return os.str();
}

bool IsPeerGone(const boost::system::error_code& ec) {
    namespace net = boost::asio;
    namespace http = boost::beast::http;
    return ec == net::error::eof || ec == net::error::connection_reset || ec == net::error::broken_pipe ||
           ec == net::error::connection_aborted || ec == net::error::not_connected || ec == net::ssl::error::stream_truncated ||
           ec == http::error::end_of_stream || ec == http::error::partial_message ||
           ec == boost::beast::websocket::error::closed;
}

}  // namespace http_backend
