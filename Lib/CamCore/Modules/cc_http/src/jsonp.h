// JSONP, for every route at once: a request whose query names a callback
// ("jsonp=<name>") has each JSON answer of its route wrapped as
// "<name>(<json>);" with Content-Type application/javascript, whichever
// handler made the answer. Error texts (text/plain) and media go as they are.
#pragma once

#include <string>

#include "cc_http/http_types.h"

namespace http_backend {

// The callback the request names; empty when it names none. A name that is
// not a script identifier path (^[A-Za-z_$][\w$.]{0,63}$) could carry script
// of its own: HttpException 400 "Invalid value for argument 'jsonp'.".
std::string JsonpCallback(const Request& request);

// Wraps a JSON answer in the callback; empty callback or another content
// type: the answer stays as it is.
void WrapJsonp(Response& response, const std::string& callback);

}  // namespace http_backend
