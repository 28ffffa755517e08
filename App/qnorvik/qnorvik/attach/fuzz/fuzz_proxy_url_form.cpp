// Proxy URLs, form texts and URLs as the log hooks mask them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "koravel_rest/rest.h"
#include "utils/http_request_helpers.h"
#include "utils/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    utils::HttpProxyInfo proxy;
    if (utils::HttpProxyInfoFromUrl(text, proxy) && (proxy.host.empty() || proxy.port < 1 || proxy.port > 65535))
        __builtin_trap();
    const std::string masked = koravel_rest::details::MaskFormPasswords(text);
    // A masked form says nothing of a password but "~password~".
    utils::StringPairList pairs;
    if (utils::ParseQuery(masked, &pairs)) {
        std::string key, value;
        for (size_t i = 0; i < pairs.Size(); ++i)
            if (pairs.Value(i, &key, &value) && key == "password" && value != "~password~") __builtin_trap();
    }
    koravel_rest::details::MaskUrlSession(text);
    try {
        koravel_rest::details::CheckSecureUrl(text);
    } catch (const koravel_rest::Error&) {
    }
    return 0;
}
