// HTTP authentication headers: Basic credentials, the challenges of
// WWW-Authenticate headers, and Digest credentials (RFC 2617/7616, MD5 and
// MD5-sess). Free functions without state of their own; the Digest client
// nonce comes from /dev/urandom.
#pragma once

#include <string>
#include <vector>

#include "utils/http_request.h"
#include "utils/string_pair_list.h"

namespace utils {

struct AuthChallenge {
    std::string scheme;      // as written, for example Digest
    StringPairList params;   // in header order, values without their quotes
};

// userInfo is the URL form "user:password", each part possibly percent-escaped.
void AddBasicHttpAuthentication(HttpRequest* request, const std::string& userInfo);
void AddBasicHttpAuthentication(HttpRequest* request, const std::string& user, const std::string& password);
void AddBasicHttpProxyAuthentication(HttpRequest* request, const std::string& userInfo);
void AddBasicHttpProxyAuthentication(HttpRequest* request, const std::string& user, const std::string& password);
bool ParseBasicHttpAuthentication(const HttpRequest& request, std::string* user, std::string* password);
bool ParseBasicHttpProxyAuthentication(const HttpRequest& request, std::string* user, std::string* password);

// The challenges of every WWW-Authenticate header, in order.
std::vector<AuthChallenge> GetAuthChallenges(const HttpResponse& response);

namespace digest_auth {

struct AuthData {
    std::string userInfo;
    std::string scheme;
    StringPairList params;
    std::string body;
    std::string uri;
    std::string method;

    AuthData(const std::string& userInfo, const AuthChallenge& challenge, const std::string& body,
             const std::string& uri, const std::string& method)
        : userInfo(userInfo), scheme(challenge.scheme), params(challenge.params), body(body), uri(uri),
          method(method) {}
};

// "Digest username=..." or empty when the challenge cannot be answered
// (an algorithm other than MD5/MD5-sess, or no qop of auth or auth-int).
std::string BuildDigestAuthCredentials(const AuthData& data);
void AddDigestHttpAuthentication(StringPairList* headers, const AuthData& data);
void AddDigestHttpAuthentication(HttpRequest* request, const AuthData& data);
void AddDigestHttpProxyAuthentication(HttpRequest* request, const AuthData& data);

}  // namespace digest_auth
}  // namespace utils
