// A reply body under status 200: the envelope, then the account and the
// configuration listing read from whatever it holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "koravel_rest/attach.h"
#include "koravel_rest/client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    try {
        const Json::Value v = koravel_rest::details::ParseRequestResult(200, body);
        std::vector<koravel_rest::version3::Client::ConfigurationInfo> list;
        try {
            koravel_rest::version3::Client::ReadConfigurations(v, &list);
        } catch (const std::exception&) {
        }
    } catch (const koravel_rest::Error&) {
    }
    koravel_rest::details::MaskReplyCredentials(body);
    koravel_rest::attach::HideCreds(body);
    return 0;
}
