#include "cc_jsoncmd/log_json.h"

#include <cstring>

#include <json/writer.h>

#include "utils/secret_text.h"
#include "utils/url.h"

namespace cc_jsoncmd {

namespace {

const char* const kMasked = "***";
const int kMaxDepth = 64;

// The user information of a URL-like text ("scheme://user:pass@host...") hidden.
std::string MaskUrlUser(const std::string& text) {
    size_t scheme = text.find("://");
    if (scheme == std::string::npos) return text;
    size_t authBegin = scheme + 3;
    size_t authEnd = text.find_first_of("/?#", authBegin);
    if (authEnd == std::string::npos) authEnd = text.size();
    size_t at = text.rfind('@', authEnd);
    if (at == std::string::npos || at < authBegin) return text;
    return text.substr(0, authBegin) + kMasked + text.substr(at);
}

Json::Value Mask(const Json::Value& v, int depth, size_t maxString) {
    if (depth > kMaxDepth) return Json::Value("...");
    switch (v.type()) {
    case Json::objectValue: {
        Json::Value out(Json::objectValue);
        for (auto it = v.begin(); it != v.end(); ++it) {
            std::string name = it.name();
            out[name] = IsCredentialKey(name) && !it->isNull() ? Json::Value(kMasked)
                                                                : Mask(*it, depth + 1, maxString);
        }
        return out;
    }
    case Json::arrayValue: {
        Json::Value out(Json::arrayValue);
        for (const Json::Value& e : v) out.append(Mask(e, depth + 1, maxString));
        return out;
    }
    case Json::stringValue: {
        std::string s = utils::MaskQuerySecrets(MaskUrlUser(v.asString()));
        if (maxString && s.size() > maxString) s = s.substr(0, maxString) + "...";
        return Json::Value(s);
    }
    default:
        return v;
    }
}

}  // namespace

bool IsCredentialKey(const std::string& name) { return utils::IsCredentialName(name); }

Json::Value MaskCredentials(const Json::Value& value) { return Mask(value, 0, 0); }

std::string LogJsonText(const Json::Value& value, size_t maxString) {
    Json::FastWriter w;
    return w.write(Mask(value, 0, maxString));
}

}  // namespace cc_jsoncmd
