// The device dialog's connection dictionary from arbitrary field texts, and
// the stream URLs composed from it: a typed URL turned into a template and
// filled again (as the General page's own updater does on every keystroke).
// Input: lines host, user, password, port, channel, then the URL typed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "device_description/factory.h"
#include "device_settings/ConnectionDictionary.h"
#include "utils/sockaddr.h"
#include "utils/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string line[6];
    // Field texts hold no NUL characters.
    for (std::string& l : line) {
        std::getline(in, l);
        l.erase(std::remove(l.begin(), l.end(), '\0'), l.end());
    }
    ConnectionFields f;
    f.kind = size % 4 == 3 ? -1 : static_cast<int>(size % 4 == 1 ? 2 : size % 2);
    f.host = line[0];
    f.user = line[1];
    f.password = line[2];
    f.usePort = !line[3].empty();
    f.port = line[3];
    f.channel = line[4];
    f.id = utils::EntityId(static_cast<int>(size));
    const utils::StringPairList d = MakeConnectionDictionary(f);
    if (f.kind == 1) return 0;
    std::string host, password;
    if (!d.Value("host", &host) || !d.Value("password", &password)) __builtin_trap();
    const bool v6 = utils::IsValidIp6Addr(f.host);
    if (host != (v6 ? "[" + f.host + "]" : f.host)) __builtin_trap();
    if (utils::UrlUnescape(password) != f.password) __builtin_trap();  // escaped once

    introspection::CameraDescription typed;
    typed.urls.video = line[5];
    typed.urls.video_low = line[5];
    const auto updater = introspection::MakeCustomIntrospector(typed, {});
    updater->FastUpdate(d);
    const auto composed = updater->GetDeviceInfo();
    utils::Url url;
    if (composed.second && url.Parse(composed.first.urls.video, false)) url.ToString();
    return 0;
}
