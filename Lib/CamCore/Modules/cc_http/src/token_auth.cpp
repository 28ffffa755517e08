#include "cc_http/token_auth.h"

#include <openssl/crypto.h>
#include <utils/base64.h>

#include "cc_http/request_query.h"

namespace cc_http_backend {

namespace {

bool SameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Argument(const RequestQuery& q, const char* name) {
    std::string v;
    q.arguments.Value(name, &v, false);
    return v;
}

}  // namespace

bool TokenAuth::operator()(const http_backend::Request& request) const {
    if (token_.empty()) return true;
    const RequestQuery query(request);
    if (SameSecret(utils::Md5Hash(Argument(query, "sessionId"), true), token_)) return true;
    if (SameSecret(Argument(query, "authToken"), token_)) return true;
    const auto auth = request.find(boost::beast::http::field::authorization);
    if (auth != request.end()) {
        const boost::beast::string_view v = auth->value();
        static const char kBearer[] = "Bearer ";
        if (v.size() > sizeof(kBearer) - 1 && boost::beast::iequals(v.substr(0, sizeof(kBearer) - 1), kBearer))
            return SameSecret(std::string(v.substr(sizeof(kBearer) - 1)), token_);
    }
    return false;
}

}  // namespace cc_http_backend
