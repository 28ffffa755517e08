#include "utils/url.h"

#include "utils/secret_text.h"

#include <uriparser/Uri.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "utils/sockaddr.h"
#include "utils/string_pair_list.h"

namespace utils {

struct Url::Private {
    UriParserStateA state;
    UriUriA uri;
    std::string text;

    Private() {
        std::memset(&state, 0, sizeof(state));
        std::memset(&uri, 0, sizeof(uri));
    }
    ~Private() {
        if (!text.empty()) uriFreeUriMembersA(&uri);
    }
    Private(const Private&) = delete;
    Private& operator=(const Private&) = delete;

    // Parses the kept text; false leaves nothing to free.
    bool Load(const std::string& source, bool normalize) {
        text = source;
        if (text.empty()) return true;
        state.uri = &uri;
        if (uriParseUriA(&state, text.c_str()) != URI_SUCCESS) {
            uriFreeUriMembersA(&uri);
            text.clear();
            return false;
        }
        if (normalize && uriNormalizeSyntaxA(&uri) != URI_SUCCESS) {
            uriFreeUriMembersA(&uri);
            text.clear();
            return false;
        }
        return true;
    }
};

namespace {

std::string UrlRangeText(const UriTextRangeA& range) {
    if (!range.first || !range.afterLast || range.afterLast < range.first) return std::string();
    return std::string(range.first, range.afterLast);
}

std::string UrlTrimLeading(const std::string& text, char c) {
    size_t i = text.find_first_not_of(c);
    return i == std::string::npos ? std::string() : text.substr(i);
}

std::string UrlTrimTrailing(const std::string& text, char c) {
    size_t i = text.find_last_not_of(c);
    return i == std::string::npos ? std::string() : text.substr(0, i + 1);
}

}  // namespace

Url::Url() : d_(new Private) {}

Url::Url(const std::string& text, bool normalize) : d_(new Private) {
    if (!Parse(text, normalize)) {
        delete d_;
        d_ = nullptr;
        throw UrlParserError(text);
    }
}

Url::Url(const Url& other) : d_(new Private) { *this = other; }

Url& Url::operator=(const Url& other) {
    if (this == &other) return *this;
    std::unique_ptr<Private> p(new Private);
    if (p->Load(other.d_->text, true)) {
        delete d_;
        d_ = p.release();
    }
    return *this;
}

Url::~Url() { delete d_; }

bool Url::Parse(const std::string& text, bool normalize) {
    std::unique_ptr<Private> p(new Private);
    if (!p->Load(text, normalize)) return false;
    delete d_;
    d_ = p.release();
    return true;
}

void Url::Swap(Url* other) { std::swap(d_, other->d_); }

std::string Url::ToString() const {
    if (d_->text.empty()) return std::string();
    int length = 0;
    if (uriToStringCharsRequiredA(&d_->uri, &length) != URI_SUCCESS || length <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1, 0);
    if (uriToStringA(buffer.data(), &d_->uri, length + 1, nullptr) != URI_SUCCESS) return std::string();
    return std::string(buffer.data());
}

std::string Url::Scheme() const { return UrlRangeText(d_->uri.scheme); }
std::string Url::UserInfo() const { return UrlRangeText(d_->uri.userInfo); }
std::string Url::Host() const { return UrlRangeText(d_->uri.hostText); }
std::string Url::Port() const { return UrlRangeText(d_->uri.portText); }
std::string Url::Query() const { return UrlRangeText(d_->uri.query); }
std::string Url::Fragment() const { return UrlRangeText(d_->uri.fragment); }

std::string Url::Port(const std::string& defaultPort) const {
    std::string port = Port();
    return port.empty() ? defaultPort : port;
}

unsigned Url::Port(unsigned defaultPort) const {
    std::string port = Port();
    if (port.empty()) return defaultPort;
    errno = 0;
    char* end = nullptr;
    unsigned long value = std::strtoul(port.c_str(), &end, 10);
    if (errno != 0 || end == port.c_str() || value > UINT_MAX) return 0;
    return static_cast<unsigned>(value);
}

std::vector<std::string> Url::PathSegments() const {
    std::vector<std::string> segments;
    for (const UriPathSegmentA* s = d_->uri.pathHead; s; s = s->next) segments.push_back(UrlRangeText(s->text));
    return segments;
}

std::string Url::Path() const {
    std::string path;
    bool first = true;
    for (const UriPathSegmentA* s = d_->uri.pathHead; s; s = s->next) {
        if (!first) path += '/';
        path += UrlRangeText(s->text);
        first = false;
    }
    return path;
}

std::string Url::Uri() const {
    std::string target = "/" + Path();
    std::string query = Query();
    std::string fragment = Fragment();
    if (!query.empty()) target += "?" + query;
    if (!fragment.empty()) target += "#" + fragment;
    return target;
}

bool Url::IsIPv4() const { return d_->uri.hostData.ip4 != nullptr; }
bool Url::IsIPv6() const { return d_->uri.hostData.ip6 != nullptr; }

bool Url::DissectQuery(StringPairList* pairs) const { return ParseQuery(Query(), pairs); }

std::string EscapeTypedUrl(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    const size_t npos = std::string::npos;
    // The authority: after "<scheme>://" up to the first "/", "?" or "#";
    // its user information ends at the last "@" in it.
    size_t authority = npos, end = npos, at = npos;
    const size_t marker = text.find("://");
    if (marker != npos && marker > 0 &&
        text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.", 0) == marker) {
        authority = marker + 3;
        end = text.find_first_of("/?#", authority);
        if (end == npos) end = text.size();
        const size_t last = end > authority ? text.rfind('@', end - 1) : npos;
        if (last != npos && last >= authority) at = last;
    }
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool control = c < 0x20 || c == 0x7f;
        bool keep;
        if (c == '%') {
            keep = i + 2 < text.size() && hex(text[i + 1]) && hex(text[i + 2]);
        } else if (control) {
            keep = true;
        } else if (at != npos && i >= authority && i < at) {
            // "+" too: the readers of user information take it for a blank.
            keep = std::isalnum(c) || std::strchr("-._~!$&'()*,;=:", c) != nullptr;
        } else if (authority != npos && i >= authority && i < end) {
            keep = true;
        } else {
            keep = c < 0x80 && c != ' ' && std::strchr("\"<>\\^`{|}", c) == nullptr;
        }
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string UrlEscape(const std::string& text) {
    if (text.empty()) return std::string();
    std::vector<char> buffer(text.size() * 6 + 1, 0);
    uriEscapeA(text.c_str(), buffer.data(), URI_FALSE, URI_FALSE);
    return std::string(buffer.data());
}

std::string UrlUnescape(const std::string& text) {
    if (text.empty()) return std::string();
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    const char* end = uriUnescapeInPlaceExA(buffer.data(), URI_TRUE, URI_BR_DONT_TOUCH);
    // Decoded bytes may include zeros (%00); the library tells where the text ends.
    return std::string(buffer.data(), end ? static_cast<size_t>(end - buffer.data()) : std::strlen(buffer.data()));
}

std::string MakeUrlEscapedUserInfo(const std::string& user, const std::string& password) {
    std::string info = UrlEscape(user);
    if (!password.empty()) info += ":" + UrlEscape(password);
    return info;
}

std::string BuildUserInfo(const std::string& user, const std::string& password) {
    if (user.empty()) return std::string();
    return MakeUrlEscapedUserInfo(user, password);
}

void ParseUrlEscapedUserInfo(const std::string& userInfo, std::string* user, std::string* password) {
    size_t colon = userInfo.find(':');
    std::string u = UrlUnescape(colon == std::string::npos ? userInfo : userInfo.substr(0, colon));
    std::string p = colon == std::string::npos ? std::string() : UrlUnescape(userInfo.substr(colon + 1));
    if (user) *user = u;
    if (password) *password = p;
}

std::string BuildUrl(const std::string& scheme, const std::string& userInfo, const std::string& host,
                     const std::string& port, const std::string& path, const std::string& query,
                     const std::string& fragment) {
    std::string url;
    if (!scheme.empty()) url += scheme + "://";
    if (!userInfo.empty()) url += userInfo + "@";
    std::string trimmedHost = UrlTrimTrailing(host, '/');
    if (IsValidIp6Addr(trimmedHost))
        url += "[" + trimmedHost + "]";
    else
        url += trimmedHost;
    if (!port.empty()) url += ":" + port;
    url += "/";
    if (!path.empty()) url += UrlTrimLeading(path, '/');
    if (!query.empty()) url += "?" + query;
    if (!fragment.empty()) url += "#" + fragment;
    return url;
}

std::string ModifyUrlUserInfo(const Url& url, const std::string& user, const std::string& password) {
    return BuildUrl(url.Scheme(), BuildUserInfo(user, password), url.Host(), url.Port(), url.Path(), url.Query(),
                    url.Fragment());
}

std::string ModifyUrlUserInfo(const std::string& text, const std::string& user, const std::string& password) {
    Url url;
    if (text.empty() || !url.Parse(text, true)) return text;
    return ModifyUrlUserInfo(url, user, password);
}

std::string SetUrlUserInfoIfNotExist(const std::string& text, const std::string& user,
                                     const std::string& password) {
    Url url;
    if (text.empty() || !url.Parse(text, true) || !url.UserInfo().empty()) return text;
    return ModifyUrlUserInfo(url, user, password);
}

std::string ModifyUrlPort(const Url& url, const std::string& port) {
    return BuildUrl(url.Scheme(), url.UserInfo(), url.Host(), port, url.Path(), url.Query(), url.Fragment());
}

std::string ModifyUrlPort(const std::string& text, const std::string& port) {
    Url url;
    if (text.empty() || !url.Parse(text, true)) return text;
    return ModifyUrlPort(url, port);
}

std::string PrepareUrlForLogging(const std::string& text) {
    Url url;
    if (!url.Parse(text, true)) return MaskUrlPassword(text, "*password*");
    std::string user;
    ParseUrlEscapedUserInfo(url.UserInfo(), &user, nullptr);
    std::string info = user.empty() ? std::string() : user + ":*password*";
    std::string result = BuildUrl(url.Scheme(), info, url.Host(), url.Port(), url.Path(), url.Query(),
                                  url.Fragment());
    if (!result.empty() && result.back() == '/') result.pop_back();
    return result;
}

bool ResolveUrlReference(const std::string& base, const std::string& reference, std::string* result) {
    Url baseUrl, refUrl;
    if (!baseUrl.Parse(base, false) || !refUrl.Parse(reference, false) || base.empty()) return false;
    UriUriA resolved;
    std::memset(&resolved, 0, sizeof(resolved));
    const UriUriA* ref = &refUrl.d_->uri;
    UriUriA emptyRef;
    if (reference.empty()) {
        std::memset(&emptyRef, 0, sizeof(emptyRef));
        ref = &emptyRef;
    }
    if (uriAddBaseUriA(&resolved, ref, &baseUrl.d_->uri) != URI_SUCCESS) {
        uriFreeUriMembersA(&resolved);
        return false;
    }
    int length = 0;
    bool ok = uriToStringCharsRequiredA(&resolved, &length) == URI_SUCCESS && length > 0;
    std::vector<char> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, 0);
    ok = ok && uriToStringA(buffer.data(), &resolved, length + 1, nullptr) == URI_SUCCESS;
    uriFreeUriMembersA(&resolved);
    if (!ok) return false;
    if (result) *result = buffer.data();
    return true;
}

bool ParseQuery(const char* first, const char* last, StringPairList* pairs) {
    if (!pairs) return false;
    if (!first || !last || first >= last) {
        pairs->Clear();
        return true;
    }
    UriQueryListA* list = nullptr;
    int count = 0;
    if (uriDissectQueryMallocA(&list, &count, first, last) != URI_SUCCESS) return false;
    StringPairList parsed;
    try {
        for (const UriQueryListA* item = list; item; item = item->next)
            parsed.AddValue(item->key ? item->key : "", item->value ? item->value : "");
    } catch (...) {
        uriFreeQueryListA(list);
        throw;
    }
    uriFreeQueryListA(list);
    pairs->Swap(&parsed);
    return true;
}

bool ParseQuery(const std::string& query, StringPairList* pairs) {
    return ParseQuery(query.data(), query.data() + query.size(), pairs);
}

std::string BuildQueryString(const StringPairList& pairs) {
    std::string text;
    for (size_t i = 0; i < pairs.Size(); ++i) {
        std::string key, value;
        pairs.Value(i, &key, &value);
        if (i) text += "&";
        text += UrlEscape(key) + "=" + UrlEscape(value);
    }
    return text;
}

std::string GetQueryParamFromString(const std::string& text, const char* name) {
    if (!name || !*name) return std::string();
    size_t pos = text.rfind(name);
    if (pos == std::string::npos) return std::string();
    size_t after = pos + std::strlen(name);
    if (after >= text.size() || text[after] != '=') return std::string();
    size_t end = text.find('&', after + 1);
    return text.substr(after + 1, end == std::string::npos ? std::string::npos : end - after - 1);
}

std::string UrlToFilePath(const Url& url, bool absolute) {
    std::string path = UrlUnescape(url.Path());
    if (absolute && (path.empty() || path[0] != '/')) path.insert(0, "/");
    return path;
}

std::string UrlToFilePath(const std::string& text, bool absolute) {
    Url url;
    if (!url.Parse(text, false)) return std::string();
    return UrlToFilePath(url, absolute);
}

std::string FilePathToUrl(const std::string& path, const std::string& scheme) {
    std::string url = scheme + ":///";
    size_t pos = 0;
    if (!path.empty() && path[0] == '/') pos = 1;
    if (path.size() - pos >= 3 && path[pos] >= 'A' && path[pos] <= 'Z' && path[pos + 1] == ':' &&
        path[pos + 2] == '/') {
        url += path.substr(pos, 3);
        pos += 3;
    }
    std::string joined;
    while (pos < path.size()) {
        size_t slash = path.find('/', pos);
        std::string segment = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!segment.empty()) {
            if (!joined.empty()) joined += "/";
            joined += UrlEscape(segment);
        }
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    url += joined;
    if (!path.empty() && path.back() == '/' && !joined.empty()) url += "/";
    return url;
}

bool IsValidIp4Address(const std::string& text) {
    if (text.empty()) return false;
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() != 4) return false;
    for (const std::string& part : parts) {
        if (part.empty() || part.size() > 3) return false;
        unsigned value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return false;
    }
    return true;
}

}  // namespace utils
