// Small helpers of the server side.
#pragma once

#include <string>

#include <boost/beast/core/string.hpp>
#include <boost/system/error_code.hpp>

#include "cc_http/http_types.h"

namespace http_backend {

// The target with the value of every credential argument ("authToken",
// "sessionId", "password" ..., however its name is percent-encoded)
// replaced by "***".
std::string MaskTarget(boost::beast::string_view target);
// Start line, header fields (Authorization masked) and the body's size.
std::string DescribeRequest(const Request& request);
// Whether a read, write or shutdown failed because the peer went (closed,
// reset, or left a TLS session without its close; a shutdown after its reset
// finds the socket no longer connected): a viewer leaving, nothing to act on.
bool IsPeerGone(const boost::system::error_code& ec);

}  // namespace http_backend
