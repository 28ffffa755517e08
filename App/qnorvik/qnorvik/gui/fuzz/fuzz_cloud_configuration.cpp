// Arbitrary text as a cloud configuration turned into settings over this
// machine's (the setup wizard's restore and copy roads): a refusal leaves
// the output untouched; an accepted one keeps this machine's cloud API,
// proxy, local view, system options, account and extra sections, takes the
// server name given and carries no hardware-acceleration section.
// An input whose first byte is odd is the text itself; otherwise the rest
// are lines "path=value" that build a document (random bytes are seldom
// JSON, so the conversion past the parser would hardly ever run): the path
// is keys separated by dots, a key of one digit an array index, and the
// value JSON when it reads as JSON, else text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include <json/reader.h>
#include <json/writer.h>

#include "wizard/CloudConfiguration.h"

namespace {

std::string Document(const std::string& lines) {
    Json::Value doc(Json::objectValue);
    std::istringstream in(lines);
    std::string line;
    Json::Reader reader;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        Json::Value* node = &doc;
        std::istringstream path(line.substr(0, eq));
        std::string key;
        while (std::getline(path, key, '.')) {
            if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
                if (!node->isArray()) *node = Json::Value(Json::arrayValue);
                node = &(*node)[Json::ArrayIndex(key[0] - '0')];
            } else {
                if (!node->isObject()) *node = Json::Value(Json::objectValue);
                node = &(*node)[key];
            }
        }
        Json::Value value;
        if (!reader.parse(line.substr(eq + 1), value, false)) value = line.substr(eq + 1);
        *node = value;
    }
    return Json::FastWriter().write(doc);
}

ApplicationSettings Local() {
    ApplicationSettings s;
    s.general.koravelApiUrl = QStringLiteral("http://127.0.0.1:9/");
    s.general.cloudConfig = true;
    s.general.logFilePath = "/var/log/local.log";
    s.general.language = QStringLiteral("de");
    s.profile.uin = 4242;
    s.profile.password = QStringLiteral("local-secret");
    s.profile.email = QStringLiteral("me@example.com");
    s.profile.uid = QStringLiteral("{local}");
    s.localView.useLocalView = false;
    s.localView.streamerPort = 8123;
    s.localView.passwordHash = "hash";
    s.httpProxy.useHttpProxy = false;
    s.httpProxy.host = QStringLiteral("none");
    s.debug["local"] = true;
    s.externalModules["local"] = true;
    s.localEvents["local"] = true;
    s.hwaccel["local"] = true;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ApplicationSettings old = Local();
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string content = data[0] & 1 ? rest : Document(rest);
    ApplicationSettings out;
    out.profile.serverName = QStringLiteral("untouched");
    std::string error;
    ApplicationSettings::Profile cloudAccount;
    if (!ConvertCloudConfiguration(content, QStringLiteral("Cellar"), old, &out, &error, &cloudAccount)) {
        if (out.profile.serverName != QLatin1String("untouched") || error.empty()) __builtin_trap();
        return 0;
    }
    const bool kept = out.general.koravelApiUrl == old.general.koravelApiUrl &&
                      out.general.cloudConfig == old.general.cloudConfig &&
                      out.general.logFilePath == old.general.logFilePath &&
                      out.general.language == old.general.language && out.profile.uin == old.profile.uin &&
                      out.profile.password == old.profile.password && out.profile.email == old.profile.email &&
                      out.profile.uid == old.profile.uid && out.localView.useLocalView == old.localView.useLocalView &&
                      out.localView.streamerPort == old.localView.streamerPort &&
                      out.localView.passwordHash == old.localView.passwordHash &&
                      out.httpProxy.useHttpProxy == old.httpProxy.useHttpProxy &&
                      out.httpProxy.host == old.httpProxy.host && out.debug == old.debug &&
                      out.externalModules == old.externalModules && out.localEvents == old.localEvents;
    if (!kept || out.profile.serverName != QLatin1String("Cellar") || !out.hwaccel.isNull()) __builtin_trap();
    return 0;
}
