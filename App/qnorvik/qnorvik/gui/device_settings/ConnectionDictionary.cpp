#include "device_settings/ConnectionDictionary.h"

#include "utils/base64.h"
#include "utils/sockaddr.h"
#include "utils/url.h"

utils::StringPairList MakeConnectionDictionary(const ConnectionFields& f) {
    utils::StringPairList d;
    if (f.kind == 1) return d;
    d.AddValue("host", utils::IsValidIp6Addr(f.host) ? "[" + f.host + "]" : f.host);
    std::string basic;
    if (!f.user.empty()) {
        const std::string raw = f.user + ":" + f.password;
        utils::Base64Encode(raw.data(), raw.size(), &basic);
    }
    d.AddValue("authbasic", basic);
    d.AddValue("username", utils::UrlEscape(f.user));
    d.AddValue("password", utils::UrlEscape(f.password));
    d.AddValue("device_id", std::to_string(utils::StreamId(f.id).AsInt()));
    d.AddValue("http_port", std::to_string(f.httpPort));
    d.AddValue("specific_use_https", f.https ? "1" : "0");
    if (f.usePort) d.AddValue("port", f.port);
    if (f.kind == 0) d.AddValue("channel", f.channel);
    return d;
}
