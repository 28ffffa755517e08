#include "server_util.h"

#include <sstream>

namespace http_backend {

std::string MaskTarget(boost::beast::string_view target) {
    const std::size_t q = target.find('?');
    if (q == boost::beast::string_view::npos) return std::string(target);
    std::string out(target.substr(0, q + 1));
    boost::beast::string_view rest = target.substr(q + 1);
    bool first = true;
    while (true) {
        const std::size_t amp = rest.find('&');
        boost::beast::string_view pair = rest.substr(0, amp);
        const std::size_t eq = pair.find('=');
        const boost::beast::string_view key = pair.substr(0, eq);
        if (!first) out += '&';
        first = false;
        if (eq != boost::beast::string_view::npos && (key == "sessionId" || key == "authToken")) {
            out.append(key.data(), key.size()).append("=***");
        } else {
            out.append(pair.data(), pair.size());
        }
        if (amp == boost::beast::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return out;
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

}  // namespace http_backend
