// The headless runner's command line.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <json/value.h>

#include "koravel_rest/client.h"
#include "utils/file.h"
#include "utils/getoptxx/option.h"
#include "utils/string_utils.h"
#include "utils/system.h"
#include "velmora/application.h"
#include "velmora/config_loader.h"
#include "velmora/logging_config.h"
#include "velmora/paths.h"

namespace velmora {


namespace {

// Up to the work directory's paragraph.
const char* const kUsageStart =
    "Usage: ${PROGRAM} [OPTION]...\n"
    "       ${PROGRAM} [OPTION]... [--config-filename <FILE>]\n"
    "       ${PROGRAM} [OPTION]... --attach --email <EMAIL> --server-name <NAME> [--serial-number <SN>] "
    "[--serial-number-format <FMT>] [--log-file-path <FILE>]\n"
    "       ${PROGRAM} [OPTION]... --attach --token <TOKEN> [--serial-number <SN>] [--serial-number-format <FMT>] "
    "[--log-file-path <FILE>]\n"
    "       ${PROGRAM} [OPTION]... --attach --iface <IFACE> [--serial-number <SN>] [--serial-number-format <FMT>] "
    "[--log-file-path <FILE>]\n"
    "       ${PROGRAM} [OPTION]... --attach --serial-number <SN> [--serial-number-format <FMT>] [--log-file-path "
    "<FILE>]\n"
    "       ${PROGRAM} [OPTION]... --restore-config --email <EMAIL> --password <PWD> --server-name "
    "<NAME|ServerID|UIN> --config-sections=\"camera|accounts|...|*\" --config-filename <FILE> [--log-file-path "
    "<FILE>]\n"
    "       ${PROGRAM} [OPTION]... --restore-config-interactive [--email <EMAIL>] [--password <PWD>] "
    "[--server-name <NAME|ServerID|UIN>] [--config-sections=\"camera|accounts|...|*\"] [--config-filename <FILE>] "
    "[--log-file-path <FILE>]\n"
    "       ${PROGRAM} [OPTION]... --hwaccel-test [--config-filename <FILE>]\n"
    "       ${PROGRAM} [OPTION]... --record <FILE> --rec-url <URL>\n"
    "       ${PROGRAM} [OPTION]... --record <FILE> --config-filename <FILE> --rec-cam-id <ID> [--rec-cam-stream "
    "<QUALITY>]\n"
    "       ${PROGRAM} [OPTION]... --recovery-archive-db [--config-filename <FILE> | --archive-directory <DIR>]\n"
    "Koravel video server.\n"
    "\n"
    "Options:\n"
    "${OPTIONS}\n"
    "\n";
// After the work directory's paragraph.
const char* const kUsageEnd =
    ": set XDG_DATA_HOME to use another.\n"
    "SIGTERM, SIGINT or SIGQUIT stop the server; SIGHUP reads the logging settings again.\n";

using utils::getoptxx::Option;

struct Options {
    std::vector<Option> all;
    Option version, extVersion, help, config, activeConfig, dumps, logFile, apiUrl, personalize, attach, restore,
        restoreInteractive, sections, password, passwordFile, serverName, email, token, tokenFile, iface, deviceId,
        timestamp, serial, serialFormat, vendor, retryTimeout, retryMax, httpProxy, postInstall, hwaccel, record,
        recUrl, recCamId, recCamStream, recovery, archiveDir;

    Options() {
        auto add = [this](Option o, const char* arg, const char* description) {
            if (arg) o.SetHasArg(true).SetArgDescription(arg);
            o.SetDescription(description);
            o.AddToList(&all);
            return o;
        };
        version = add(Option('v', "version"), nullptr, "display version information and exit");
        extVersion = add(Option('V', "ext-version"), nullptr, "display extended version information and exit");
        help = add(Option('h', "help"), nullptr, "display this help and exit");
        config = add(Option('c', "config-filename"), "FILE", "path to configuration file");
        activeConfig = add(Option("active-config"), "FILE", "path to active configuration file (lua script)");
        dumps = add(Option('d', "dumps-path"), "DIR", "path to dumps dir");
        logFile = add(Option('l', "log-file-path"), "FILE",
                      "path to log file (can be overridden by logging settings in the config file)");
        apiUrl = add(Option("koravel-api-url"), "URL", "base URL for Koravel API");
        personalize = add(Option("personalize"), nullptr, "personalize this server and exit");
        attach = add(Option("attach"), nullptr, "alias for --personalize");
        restore = add(Option("restore-config"), nullptr, "restore server configuration from cloud");
        restoreInteractive = add(Option("restore-config-interactive"), nullptr,
                                 "restore server configuration from cloud (interactive mode)");
        sections = add(Option("config-sections"), "\"account|cameras|...\" or \"*\"",
                       "cloud config sections to restore, separated by '|'; '*' restores all sections");
        password = add(Option("password"), "PASSWORD",
                       "Koravel account password (visible to other users: prefer --password-file or "
                       "KORAVEL_PASSWORD)");
        passwordFile = add(Option("password-file"), "FILE", "read the Koravel account password from FILE");
        serverName = add(Option('s', "server-name"), "NAME", "server name");
        email = add(Option('e', "email"), "EMAIL", "email");
        token = add(Option("token"), "TOKEN", "token (prefer --token-file or KORAVEL_TOKEN)");
        tokenFile = add(Option("token-file"), "FILE", "read the token from FILE");
        iface = add(Option("iface"), "IFACE", "network interface (e.g. eth0)");
        deviceId = add(Option("device-id"), "DEVID", "unique ID (can be used instead of the MAC address)");
        timestamp = add(Option("timestamp"), "TIMESTAMP", "personalization time");
        serial = add(Option("serial-number"), "SN", "device serial number");
        serialFormat = add(Option("serial-number-format"), "FORMAT", "device serial number format");
        vendor = add(Option("vendor"), "VENDOR", "device vendor");
        retryTimeout = add(Option("retry-timeout"), "SEC",
                           "retry 'attach' operation every SEC seconds upon network failure");
        retryMax = add(Option("retry-max-number"), "N", "maximum number of 'attach' operation retries");
        httpProxy = add(Option('p', "http-proxy"), "URL", "HTTP proxy URL");
        postInstall = add(Option('i', "post-install"), nullptr, "does nothing and exits (kept for installers)");
        hwaccel = add(Option("hwaccel-test"), nullptr,
                      "does nothing and exits (no hardware acceleration to test; --config-filename is accepted)");
        record = add(Option("record"), "FILE",
                     "record video and audio streams to file for some url or camera's stream from configuration "
                     "file. Extension of file must be .pkst");
        recUrl = add(Option("rec-url"), "URL", "url of streams source for recording");
        recCamId = add(Option("rec-cam-id"), "ID", "camera's id for recording, must exist in the configuration file");
        recCamStream = add(Option("rec-cam-stream"), "QUALITY",
                           "camera's stream's quality for recording: high, low, medium, must exist in the "
                           "configuration file");
        recovery = add(Option("recovery-archive-db"), nullptr, "perform archive database recovery");
        archiveDir = add(Option("archive-directory"), "DIR", "path to archive directory");
    }
};

void Usage(const char* program, std::ostream& os, const Options& o) {
    utils::getoptxx::FormatUsage(program, std::string(kUsageStart) + kWorkDirectoryHelp + kUsageEnd, o.all, &os);
}

// A non-negative integer option; negative numbers are a usage error.
int NonNegative(const utils::getoptxx::OptionMap& map, const Option& o) {
    const int v = map.ValueOf<int>(o, 0);
    if (v < 0) throw utils::getoptxx::OptionParserError(o, utils::getoptxx::ArgumentInvalid, std::to_string(v));
    return v;
}

// A secret from the command line, else a file, else the environment. The
// command-line value is overwritten in argv so that the process title does
// not show it.
std::string Secret(const utils::getoptxx::OptionMap& map, const Option& direct, const Option& file,
                   const char* env, int argc, char** argv, const char* what) {
    if (map.IsSet(direct)) {
        const std::string value = map.ValueOf<std::string>(direct, "");
        std::cerr << argv[0] << ": warning: a " << what << " on the command line is visible to other users; use --"
                  << file.LongName() << " or " << env << std::endl;
        for (int i = 1; i < argc; ++i) {
            char* a = argv[i];
            const size_t n = std::strlen(a);
            if (!value.empty() && n >= value.size() && std::strcmp(a + n - value.size(), value.c_str()) == 0 &&
                (n == value.size() || a[n - value.size() - 1] == '='))
                std::memset(a + n - value.size(), '*', value.size());
        }
        return value;
    }
    if (map.IsSet(file)) {
        const std::string path = map.ValueOf<std::string>(file, "");
        std::string text;
        if (!utils::ReadFile(path, &text))
            throw utils::getoptxx::OptionParserError(file, utils::getoptxx::ArgumentInvalid, path);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
    std::string value;
    utils::GetEnv(env, &value);
    return value;
}

}  // namespace

namespace {

// The modes that only print: help (written here), version, extended version.
boost::optional<ParsedSettings> InformationalMode(const Options& o, const utils::getoptxx::OptionMap& map,
                                                  const char* program) {
    ParsedSettings p;
    if (map.IsSet(o.help)) {
        p.mode = ParsedSettings::kHelp;
        Usage(program, std::cout, o);
        return p;
    }
    if (map.IsSet(o.version)) {
        p.mode = ParsedSettings::kVersion;
        return p;
    }
    if (map.IsSet(o.extVersion)) {
        p.mode = ParsedSettings::kVersionExt;
        return p;
    }
    return boost::none;
}

const char* ProgramName(int argc, char** argv) { return argc > 0 && argv[0] ? argv[0] : "koravel-server"; }

}  // namespace

boost::optional<ParsedSettings> Application::ParseInformationalCommandLine(int argc, char** argv) {
    const Options o;
    utils::getoptxx::OptionMap map;
    utils::getoptxx::GetOptions(argc, argv, o.all, &map, utils::getoptxx::kMixedArguments);
    return InformationalMode(o, map, ProgramName(argc, argv));
}

int Application::RunInformationalMode(const ParsedSettings& parsed) {
    switch (parsed.mode) {
    case ParsedSettings::kHelp: return 0;
    case ParsedSettings::kVersion: return PrintVersion();
    case ParsedSettings::kVersionExt: return PrintVersionExt();
    default: return -1;
    }
}

boost::optional<ParsedSettings> Application::ParseCommandLine(int argc, char** argv) {
    const Options o;
    utils::getoptxx::OptionMap map;
    utils::getoptxx::GetOptions(argc, argv, o.all, &map, utils::getoptxx::kMixedArguments);
    const char* program = ProgramName(argc, argv);
    if (boost::optional<ParsedSettings> informational = InformationalMode(o, map, program)) return informational;
    ParsedSettings p;
    auto str = [&map](const Option& opt) { return map.ValueOf<std::string>(opt, ""); };
    auto reject = [&]() -> boost::optional<ParsedSettings> {
        Usage(program, std::cerr, o);
        return boost::none;
    };

    if (map.IsSet(o.postInstall)) {
        p.mode = ParsedSettings::kPostInstall;
        return p;
    }
    if (map.IsSet(o.hwaccel)) {
        p.mode = ParsedSettings::kHwAccelTest;
        if (map.IsSet(o.config)) p.configPath = str(o.config);
        return p;
    }
    if (map.IsSet(o.recovery)) {
        p.mode = ParsedSettings::kRecoveryArchiveDb;
        if (map.IsSet(o.archiveDir)) p.archiveDirectory = FromStartDirectory(str(o.archiveDir));
        if (map.IsSet(o.config)) p.configPath = str(o.config);
        return p;
    }
    if (map.IsSet(o.record)) {
        p.mode = ParsedSettings::kRecord;
        const std::string out = FromStartDirectory(str(o.record));
        bool failed = false;
        if (out.size() < 5 || out.compare(out.size() - 5, 5, ".pkst") != 0) {
            std::cerr << "Invalid extension for output filename" << std::endl;
            failed = true;
        }
        if (map.IsSet(o.recUrl)) {
            p.recorderParams = ParsedSettings::StreamRecorderParams(out, str(o.recUrl));
        } else if (map.IsSet(o.recCamId) && map.IsSet(o.config)) {
            const utils::EntityId id = utils::EntityId::FromInt(NonNegative(map, o.recCamId));
            int32_t quality = 1;
            if (map.IsSet(o.recCamStream)) {
                const std::string q = str(o.recCamStream);
                if (q == "high") {
                    quality = 1;
                } else if (q == "medium") {
                    quality = 2;
                } else if (q == "low") {
                    quality = 4;
                } else {
                    std::cerr << "Invalid stream's quality" << std::endl;
                    failed = true;
                }
            }
            p.recorderParams = ParsedSettings::StreamRecorderParams(out, id, quality);
            p.configPath = str(o.config);
        } else {
            return reject();
        }
        if (failed) return reject();
        return p;
    }

    // Common steps of the server, personalization and restoration forms.
    p.configPath = str(o.config);
    p.activeConfigPath = str(o.activeConfig);
    if (p.configPath.empty() && p.activeConfigPath.empty()) p.configPath = DefaultPathToConfig();
    p.settings.network.koravelApiUrl = str(o.apiUrl);
    if (p.settings.network.koravelApiUrl.empty()) p.settings.network.koravelApiUrl = koravel_rest::version3::DEFAULT_KORAVEL_API_SEC_HOST;
    p.retryTimeoutSec = NonNegative(map, o.retryTimeout);
    p.retryMaxNumber = NonNegative(map, o.retryMax);
    p.settings.system.vendor = str(o.vendor);
    p.settings.system.deviceSerialNumber = str(o.serial);
    p.settings.system.deviceSerialNumberFormat = str(o.serialFormat);
    if (!str(o.logFile).empty()) {
        Settings::Logging l;
        l.path = str(o.logFile);
        l.isTruncate = true;
        l.sizeKb = 4096;
        SetupLogWriter(l);
        p.settings.logging = l;
    }
    p.dumpsPath = str(o.dumps);
    if (p.dumpsPath.empty() && !utils::GetEnv("KORAVEL_DUMPS_PATH", &p.dumpsPath))
        p.dumpsPath = utils::GetProgramExeDir() + "dumps";
    std::string dumpsNum;
    if (utils::GetEnv("KORAVEL_DUMPS_NUM", &dumpsNum)) {
        bool failed = true;
        const unsigned long n = utils::getoptxx::details::ArgumentConverter<unsigned long>::Convert(dumpsNum, &failed);
        if (!failed && !dumpsNum.empty() && dumpsNum[0] != '-') p.dumpsNumber = n;
    }
    p.settings.network.httpProxyUrl = str(o.httpProxy);
    p.settings.network.useHttpProxy = !p.settings.network.httpProxyUrl.empty();
    const bool personalize = map.IsSet(o.personalize) || map.IsSet(o.attach);
    const bool tokenGiven = map.IsSet(o.token) || map.IsSet(o.tokenFile);
    const bool passwordGiven = map.IsSet(o.password) || map.IsSet(o.passwordFile);

    if (personalize) {
        p.mode = ParsedSettings::kPersonalize;
        Settings::Account& a = p.settings.account;
        if ((map.IsSet(o.email) && map.IsSet(o.serverName)) || tokenGiven) {
            a.serverName = str(o.serverName);
            a.email = tokenGiven ? Secret(map, o.token, o.tokenFile, "KORAVEL_TOKEN", argc, argv, "token") : str(o.email);
            a.iface = str(o.iface);
            a.deviceId = str(o.deviceId);
            a.attachTimestamp = str(o.timestamp);
            if (a.email.empty()) return reject();
            if (tokenGiven || !a.serverName.empty()) return p;
            return reject();
        }
        if (map.IsSet(o.email) || map.IsSet(o.serverName)) return reject();
        if (!map.IsSet(o.iface) && !map.IsSet(o.serial)) return reject();
        a.iface = str(o.iface);
        if (!a.iface.empty() || !p.settings.system.deviceSerialNumber.empty()) return p;
        return reject();
    }
    if (map.IsSet(o.restoreInteractive)) {
        p.mode = ParsedSettings::kRestoreConfigInteractive;
        Settings::CloudConfigRestorationData& r = p.settings.cloudConfigRestoration;
        r.email = str(o.email);
        r.password = passwordGiven || std::getenv("KORAVEL_PASSWORD")
                         ? Secret(map, o.password, o.passwordFile, "KORAVEL_PASSWORD", argc, argv, "password")
                         : std::string();
        r.token = str(o.serverName);
        r.sections = str(o.sections);
        p.configPath = str(o.config);
        return p;
    }
    if (map.IsSet(o.restore)) {
        p.mode = ParsedSettings::kRestoreConfig;
        const bool passwordKnown = passwordGiven || std::getenv("KORAVEL_PASSWORD");
        if (!map.IsSet(o.email) || !passwordKnown || !map.IsSet(o.serverName) || !map.IsSet(o.sections))
            return reject();
        Settings::CloudConfigRestorationData& r = p.settings.cloudConfigRestoration;
        r.email = str(o.email);
        r.password = Secret(map, o.password, o.passwordFile, "KORAVEL_PASSWORD", argc, argv, "password");
        r.token = str(o.serverName);
        r.sections = str(o.sections);
        if (p.configPath.empty() || r.email.empty() || r.token.empty() || r.sections.empty()) return reject();
        return p;
    }
    p.mode = ParsedSettings::kRunServer;
    const bool misplaced = map.IsSet(o.iface) || map.IsSet(o.email) || map.IsSet(o.serverName);
    if (!p.configPath.empty()) {
        std::string text;
        // The file may not exist yet (the first start writes a default one).
        if (utils::ReadFile(p.configPath, &text)) {
            Json::Value root;
            LoadSettingsFromFile(p.configPath, &root);
            if (root.isObject() && root["system"].isObject() && root["system"]["cwd"].isString()) {
                const std::string cwd = utils::NormalizePath(root["system"]["cwd"].asString());
                if (!cwd.empty()) utils::SetCurrentDir(cwd);
            }
        }
    }
    if (misplaced) return reject();
    return p;
}

}  // namespace velmora
