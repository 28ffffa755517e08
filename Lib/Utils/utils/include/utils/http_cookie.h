// Carrying cookies from a response to the next request: Set-Cookie fields to
// one Cookie header. No cookie store, expiry, domain or path matching. Free
// functions working on the caller's objects only.
#pragma once

#include <string>
#include <vector>

#include "utils/http_request.h"
#include "utils/string_pair_list.h"

namespace utils {

struct HttpCookie {
    std::string name;
    std::string value;
    std::string attributes;  // everything after the first ";", unparsed
};

// Appends one cookie per usable Set-Cookie field (exact name); true when one was appended.
bool ExtractResponseCookies(std::vector<HttpCookie>* cookies, const StringPairList& headers);
bool PutRequestCookie(StringPairList* headers, const HttpCookie& cookie, bool replace);
bool PutRequestCookies(StringPairList* headers, const std::vector<HttpCookie>& cookies, bool replace);
bool CopyCookiesFromResponse(StringPairList* headers, const HttpResponse& response, bool replace);
bool RemoveRequestCookies(StringPairList* headers);
bool RemoveResponseCookies(StringPairList* headers);

}  // namespace utils
