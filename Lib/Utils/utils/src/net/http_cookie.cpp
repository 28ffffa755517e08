#include "utils/http_cookie.h"

#include "utils/string_utils.h"

namespace utils {

namespace {

class CookieStringBuilder {
public:
    const std::string& AppendCookie(const HttpCookie& cookie) {
        if (!cookie.name.empty() && !cookie.value.empty()) {
            if (!text_.empty()) text_ += "; ";
            text_ += cookie.name + "=" + cookie.value;
        }
        return text_;
    }

private:
    std::string text_;
};

bool CookiePutString(StringPairList* headers, const std::string& text, bool replace) {
    if (text.empty()) return false;
    if (replace) headers->RemoveAll("Cookie", false);
    headers->AddValue("Cookie", text);
    return true;
}

}  // namespace

bool ExtractResponseCookies(std::vector<HttpCookie>* cookies, const StringPairList& headers) {
    if (!cookies) return false;
    bool added = false;
    for (size_t i = 0; i < headers.Size(); ++i) {
        std::string name, value;
        headers.Value(i, &name, &value);
        if (name != "Set-Cookie" || value.empty()) continue;
        HttpCookie cookie;
        std::string text;
        SplitString(value, ";", true, &text, &cookie.attributes);
        if (SplitString(text, "=", true, &cookie.name, &cookie.value) != '=') continue;
        if (cookie.name.empty() || cookie.value.empty()) continue;
        cookies->push_back(cookie);
        added = true;
    }
    return added;
}

bool PutRequestCookie(StringPairList* headers, const HttpCookie& cookie, bool replace) {
    if (!headers) return false;
    CookieStringBuilder builder;
    return CookiePutString(headers, builder.AppendCookie(cookie), replace);
}

bool PutRequestCookies(StringPairList* headers, const std::vector<HttpCookie>& cookies, bool replace) {
    if (!headers || cookies.empty()) return false;
    CookieStringBuilder builder;
    std::string text;
    for (const HttpCookie& cookie : cookies) text = builder.AppendCookie(cookie);
    return CookiePutString(headers, text, replace);
}

bool CopyCookiesFromResponse(StringPairList* headers, const HttpResponse& response, bool replace) {
    if (!headers) return false;
    std::vector<HttpCookie> cookies;
    if (!ExtractResponseCookies(&cookies, *response.Options())) return false;
    return PutRequestCookies(headers, cookies, replace);
}

bool RemoveRequestCookies(StringPairList* headers) { return headers && headers->RemoveAll("Cookie", false); }

bool RemoveResponseCookies(StringPairList* headers) { return headers && headers->RemoveAll("Set-Cookie", false); }

}  // namespace utils
