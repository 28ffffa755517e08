#include "utils/http_auth.h"

#include <cctype>
#include <cstring>
#include <map>
#include <sstream>

#include "utils/base64.h"
#include "utils/random.h"
#include "utils/string_utils.h"
#include "utils/url.h"

namespace utils {

namespace {

void AddBasicHttpAuthenticationImpl(const std::string& header, HttpRequest* request, const std::string& user,
                                    const std::string& password) {
    if (!request) return;
    std::string name;
    for (char c : user)
        if (c != ':') name += c;
    std::string joined = name + ":" + password;
    std::string encoded;
    Base64Encode(joined.data(), joined.size(), &encoded);
    request->Options()->AddValue(header, "Basic " + encoded);
}

bool ParseBasicHttpAuthenticationImpl(const std::string& header, const HttpRequest& request, std::string* user,
                                      std::string* password) {
    std::string value;
    if (!request.Options()->Value(header, &value, false)) return false;
    std::istringstream is(value);
    std::string scheme, token;
    is >> scheme >> token;
    if (scheme != "Basic") return false;
    std::string decoded;
    if (!Base64Decode(token, &decoded)) return false;
    size_t colon = decoded.find(':');
    if (colon == std::string::npos) return false;
    if (user) *user = decoded.substr(0, colon);
    if (password) *password = decoded.substr(colon + 1);
    return true;
}

}  // namespace

void AddBasicHttpAuthentication(HttpRequest* request, const std::string& userInfo) {
    std::string user, password;
    ParseUrlEscapedUserInfo(userInfo, &user, &password);
    AddBasicHttpAuthenticationImpl("Authorization", request, user, password);
}

void AddBasicHttpAuthentication(HttpRequest* request, const std::string& user, const std::string& password) {
    AddBasicHttpAuthenticationImpl("Authorization", request, user, password);
}

void AddBasicHttpProxyAuthentication(HttpRequest* request, const std::string& userInfo) {
    std::string user, password;
    ParseUrlEscapedUserInfo(userInfo, &user, &password);
    AddBasicHttpAuthenticationImpl("Proxy-Authorization", request, user, password);
}

void AddBasicHttpProxyAuthentication(HttpRequest* request, const std::string& user, const std::string& password) {
    AddBasicHttpAuthenticationImpl("Proxy-Authorization", request, user, password);
}

bool ParseBasicHttpAuthentication(const HttpRequest& request, std::string* user, std::string* password) {
    return ParseBasicHttpAuthenticationImpl("Authorization", request, user, password);
}

bool ParseBasicHttpProxyAuthentication(const HttpRequest& request, std::string* user, std::string* password) {
    return ParseBasicHttpAuthenticationImpl("Proxy-Authorization", request, user, password);
}

namespace {

bool AuthIsWhiteSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Token characters of RFC 7230, so that unquoted values such as MD5-sess or
// SHA-256 are read whole.
bool AuthIsTokenSymbol(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

const char* AuthSkipWhiteSpaces(const char* p, const char* end) {
    while (p < end && AuthIsWhiteSpace(*p)) ++p;
    return p;
}

const char* AuthSkipTokenSyms(const char* p, const char* end) {
    while (p < end && AuthIsTokenSymbol(*p)) ++p;
    return p;
}

// One element of a challenge header: a scheme, a parameter or both. Returns
// where parsing stopped; *ok tells whether the element was well formed.
struct AuthElement {
    std::string scheme;
    std::string name;
    std::string value;
};

const char* AuthParseElement(const char* p, const char* end, AuthElement* e, bool* ok) {
    *ok = false;
    p = AuthSkipWhiteSpaces(p, end);
    const char* t = AuthSkipTokenSyms(p, end);
    if (t == p) return p;
    std::string first(p, t);
    p = AuthSkipWhiteSpaces(t, end);
    if (p == end || *p == ',') {
        e->scheme = first;
        *ok = true;
        return p;
    }
    if (*p != '=') {
        t = AuthSkipTokenSyms(p, end);
        if (t == p) return p;
        e->scheme = first;
        e->name.assign(p, t);
        p = AuthSkipWhiteSpaces(t, end);
        if (p == end || *p != '=') return p;
    } else {
        e->name = first;
    }
    p = AuthSkipWhiteSpaces(p + 1, end);
    if (p == end) return p;
    if (*p == '"') {
        const char* close = static_cast<const char*>(std::memchr(p + 1, '"', static_cast<size_t>(end - p - 1)));
        if (!close) return end;
        e->value.assign(p + 1, close);
        p = close + 1;
    } else {
        t = AuthSkipTokenSyms(p, end);
        if (t == p) return p;
        e->value.assign(p, t);
        p = t;
    }
    p = AuthSkipWhiteSpaces(p, end);
    if (p != end && *p != ',') return p;
    *ok = true;
    return p;
}

void AuthParseHeader(const std::string& value, std::vector<AuthChallenge>* out) {
    std::vector<AuthChallenge> list;
    const char* p = value.data();
    const char* end = p + value.size();
    while (p < end) {
        AuthElement e;
        bool ok = false;
        p = AuthParseElement(p, end, &e, &ok);
        if (ok) {
            if (!e.scheme.empty()) {
                list.push_back(AuthChallenge());
                list.back().scheme = e.scheme;
            }
            if (!e.name.empty() && !list.empty()) list.back().params.AddValue(e.name, e.value);
        }
        const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
        if (!comma) break;
        p = comma + 1;
    }
    out->insert(out->end(), list.begin(), list.end());
}

}  // namespace

std::vector<AuthChallenge> GetAuthChallenges(const HttpResponse& response) {
    std::vector<AuthChallenge> challenges;
    const StringPairList* options = response.Options();
    for (size_t i = 0; i < options->Size(); ++i) {
        std::string name, value;
        options->Value(i, &name, &value);
        if (ToLower(name) == "www-authenticate") AuthParseHeader(value, &challenges);
    }
    return challenges;
}

namespace digest_auth {

namespace {

std::string AuthDigestParam(const StringPairList& params, const char* name) {
    std::string value;
    params.Value(name, &value, false);
    return value;
}

}  // namespace

std::string BuildDigestAuthCredentials(const AuthData& data) {
    const std::string algorithm = AuthDigestParam(data.params, "algorithm");
    const std::string lowerAlgorithm = ToLower(algorithm);
    if (!algorithm.empty() && lowerAlgorithm != "md5" && lowerAlgorithm != "md5-sess") return std::string();
    const bool session = lowerAlgorithm == "md5-sess";

    std::map<std::string, std::string> quoted;
    std::map<std::string, std::string> plain;
    quoted["uri"] = data.uri;

    std::string quality;
    const std::string qop = AuthDigestParam(data.params, "qop");
    if (!qop.empty()) {
        std::vector<std::string> offered;
        SplitString(qop, ",", false, &offered);
        bool auth = false, authInt = false;
        for (const std::string& piece : offered) {
            std::string q = TrimString(piece);
            if (q == "auth") auth = true;
            if (q == "auth-int") authInt = true;
        }
        if (auth)
            quality = "auth";
        else if (authInt)
            quality = "auth-int";
        else
            return std::string();
    }
    for (const char* name : {"realm", "nonce", "opaque"}) {
        std::string value = AuthDigestParam(data.params, name);
        if (!value.empty()) quoted[name] = value;
    }
    const std::string realm = quoted["realm"];
    const std::string nonce = quoted["nonce"];

    std::string cnonce;
    if (!quality.empty() || session) cnonce = StrongRandPrintableString(16, true);
    if (!quality.empty()) {
        plain["qop"] = quality;
        plain["nc"] = "00000001";
    }
    if (!cnonce.empty()) plain["cnonce"] = cnonce;
    // Echo the algorithm so that the server knows which HA1 was used.
    if (!algorithm.empty()) plain["algorithm"] = algorithm;

    std::string user, password;
    ParseUrlEscapedUserInfo(data.userInfo, &user, &password);
    std::string ha1 = Md5Hash(user + ":" + realm + ":" + password, true);
    if (session) ha1 = Md5Hash(ha1 + ":" + nonce + ":" + cnonce, true);
    std::string ha2 = quality == "auth-int"
                          ? Md5Hash(data.method + ":" + data.uri + ":" + Md5Hash(data.body, true), true)
                          : Md5Hash(data.method + ":" + data.uri, true);
    std::string response =
        quality.empty()
            ? Md5Hash(ha1 + ":" + nonce + ":" + ha2, true)
            : Md5Hash(ha1 + ":" + nonce + ":" + plain["nc"] + ":" + cnonce + ":" + quality + ":" + ha2, true);
    plain["response"] = response;

    std::string text = "Digest username=\"" + user + "\"";
    for (const auto& d : quoted) text += ", " + d.first + "=\"" + d.second + "\"";
    for (const auto& d : plain) {
        if (d.first == "qop" || d.first == "nc" || d.first == "algorithm")
            text += ", " + d.first + "=" + d.second;
        else
            text += ", " + d.first + "=\"" + d.second + "\"";
    }
    return text;
}

void AddDigestHttpAuthentication(StringPairList* headers, const AuthData& data) {
    if (!headers) return;
    std::string credentials = BuildDigestAuthCredentials(data);
    if (!credentials.empty()) headers->AddValue("Authorization", credentials);
}

void AddDigestHttpAuthentication(HttpRequest* request, const AuthData& data) {
    if (request) AddDigestHttpAuthentication(request->Options(), data);
}

void AddDigestHttpProxyAuthentication(HttpRequest* request, const AuthData& data) {
    if (!request) return;
    std::string credentials = BuildDigestAuthCredentials(data);
    if (!credentials.empty()) request->Options()->AddValue("Proxy-Authorization", credentials);
}

}  // namespace digest_auth
}  // namespace utils
