// Arbitrary text as a cloud configuration turned into settings over this
// machine's (the setup wizard's restore and copy roads): a refusal leaves
// the output untouched; an accepted one keeps this machine's cloud API,
// proxy, local view, system options, account and extra sections, takes the
// server name given and carries no hardware-acceleration section.
#include <cstddef>
#include <cstdint>
#include <string>

#include "wizard/CloudConfiguration.h"

namespace {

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
    const std::string content(reinterpret_cast<const char*>(data), size);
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
