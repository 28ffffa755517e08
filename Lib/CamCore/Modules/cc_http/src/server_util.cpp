#include "server_util.h"

#include <sstream>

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

}  // namespace http_backend
