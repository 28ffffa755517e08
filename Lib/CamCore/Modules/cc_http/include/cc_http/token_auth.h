// The access check of every request: with a token set, the request must carry
// it as "authToken", as "Authorization: Bearer", or a "sessionId" whose
// lower-case MD5 digest is the token. Comparisons take constant time.
// A small value; called on the I/O thread.
#pragma once

#include <string>

#include "cc_http/http_types.h"

namespace cc_http_backend {

class TokenAuth {
public:
    explicit TokenAuth(std::string token) : token_(std::move(token)) {}
    bool operator()(const http_backend::Request& request) const;

private:
    std::string token_;
};

}  // namespace cc_http_backend
