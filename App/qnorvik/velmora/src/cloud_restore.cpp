// Restore of a configuration kept in the cloud into the local file.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <iostream>
#include <stdexcept>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "cc_attach_utils/personalizer.h"
#include "koravel_rest/client.h"
#include "utils/file.h"
#include "utils/http_request_helpers.h"
#include "utils/string_utils.h"
#include "utils/system.h"
#include "utils/url.h"
#include "velmora/cloud.h"
#include "velmora/config_loader.h"

namespace velmora {

namespace {

using koravel_rest::version3::Client;
typedef std::vector<Client::ConfigurationInfo> ConfigList;

// A REST failure of the listing, handed on with its kind.
struct ListingError : std::runtime_error {
    ListingError(int c, const std::string& detail, const std::string& what) : std::runtime_error(what), code(c), detail(detail) {}
    int code;
    std::string detail;
};

void CheckAndReadConfigFile(Json::Value& document, const std::string& path) {
    document = Json::Value();
    std::string text;
    if (!utils::ReadFile(path, &text)) text.clear();
    if (!text.empty()) {
        Json::Reader reader;
        if (!reader.parse(text, document, true))
            throw std::runtime_error("failed to parse existing config file as a valid JSON: " + path +
                                     ", error: " + reader.getFormattedErrorMessages());
    }
    if (!cc_attach_utils::CheckConfigWritable(path))
        throw std::runtime_error("cannot open configuration file `" + path + "' for writing");
}

void GetCloudConfigList(ConfigList& list, const Json::Value& document, const std::string& login,
                        const std::string& password, const std::string& apiUrlIn, const std::string& proxyUrlIn) {
    std::string proxyUrl = proxyUrlIn;
    std::string apiUrl = apiUrlIn;
    ApplyNetworkOverrides(document, &apiUrl, &proxyUrl);
    try {
        Settings cert;
        LoadCertVerificationSettings(document, &cert);
        ConfigureCertVerification(cert);
    } catch (const std::exception& e) {
        std::cerr << "Get cloud config list impl: certificate options ignored: " << e.what() << std::endl;
    }
    utils::HttpProxyInfo proxy;
    const bool useProxy = UsableProxy(proxyUrl, &proxy);
    if (!proxyUrl.empty() && !useProxy)
        std::cerr << "Get cloud config list impl: failed to parse HTTP proxy URL: `"
                  << utils::PrepareUrlForLogging(proxyUrl) << "'" << std::endl;
    const std::string failed =
        "failed to obtain a list of cloud configs, perhaps the account credentials are incorrect or Koravel servers "
        "are unavailable at the moment";
    try {
        Client client(useProxy ? &proxy : nullptr, apiUrl, utils::ModeAuto);
        Client::SessionAuthInfo auth;
        auth.login = login;
        auth.password = password;
        Client::ScopedSession session(auth, &client);
        client.EnumConfigurations(session.GetSessionId(), &list);
    } catch (const koravel_rest::ApiError& e) {
        std::cerr << "Get cloud config list error: API Error: " << e.Message() << " [" << e.Code() << "]"
                  << std::endl;
        const unsigned c = e.Code();
        throw ListingError(c == 500 ? 6 : (c == 10004 || c == 10006) ? 4 : c == 10005 ? 3 : 5,
                           "API error: " + e.Message() + " [" + std::to_string(c) + "]", failed);
    } catch (const koravel_rest::HttpError& e) {
        std::cerr << "Get cloud config list error: HTTP connection error: " << e.what()
                  << ", status: " << e.Status() << std::endl;
        throw ListingError(6, std::string("HTTP connection error: ") + e.what(), failed);
    } catch (const koravel_rest::NetworkError& e) {
        std::cerr << "Get cloud config list error: other REST error: " << e.what() << std::endl;
        throw ListingError(2, std::string("Network error: ") + e.what(), failed);
    } catch (const std::exception& e) {
        std::cerr << "Get cloud config list error: other REST error: " << e.what() << std::endl;
        throw std::runtime_error(failed);
    }
    if (list.empty()) throw std::runtime_error("list of cloud configs is empty, nothing to restore");
}

bool ChooseCloudConfigInfo(Client::ConfigurationInfo& info, const std::string& token, const ConfigList& list) {
    for (const Client::ConfigurationInfo& c : list)
        if (c.serverName == token) {
            info = c;
            return true;
        }
    const Client::ConfigurationInfo* partial = nullptr;
    for (const Client::ConfigurationInfo& c : list) {
        if (c.serverName.find(token) == std::string::npos) continue;
        if (partial) {
            std::cerr << "Video server config restoration warning: multiple server configurations match with "
                         "server token '"
                      << token << "'." << std::endl;
            return false;
        }
        partial = &c;
    }
    if (partial) {
        info = *partial;
        return true;
    }
    for (const Client::ConfigurationInfo& c : list)
        if (c.serverId == token) {
            info = c;
            return true;
        }
    long long uin = 0;
    if (utils::StringToInt(token.data(), token.data() + token.size(), &uin, true)) {
        for (const Client::ConfigurationInfo& c : list)
            if (c.uin == uin) {
                info = c;
                return true;
            }
    }
    return false;
}

void ParseCloudConfig(Json::Value& document, const Client::ConfigurationInfo& info) {
    Json::Reader reader;
    if (!reader.parse(info.content, document, true) || document.isNull() || !document.isObject())
        throw std::runtime_error("failed to parse cloud config as valid non-empty JSON document");
}

void RestoreConfigSections(Json::Value& document, const std::string& sections, const Json::Value& cloud) {
    // What the local file holds of credentials and commands stays; nothing
    // of the kind comes from the cloud.
    const Json::Value local = document;
    if (sections == "*") {
        document = cloud;
    } else {
        std::vector<std::string> names;
        utils::SplitString(sections, "|", true, &names);
        if (!document.isObject()) document = Json::Value(Json::objectValue);
        for (const std::string& name : names) {
            if (cloud.isMember(name))
                document[name] = cloud[name];
            else
                std::cout << "Warning: section \"" << name
                          << "\" was not restored, as it is not present in the cloud config." << std::endl;
        }
    }
    static const std::pair<const char*, const char*> kLocalOnly[] = {
        {"account", "password"}, {"localView", "password"}, {"localView", "passwordHash"},
        {"system", "removeServerCmd"}};
    for (const auto& k : kLocalOnly) {
        if (!document[k.first].isObject()) continue;
        const Json::Value& mine = local.isObject() && local[k.first].isObject() ? local[k.first][k.second]
                                                                                  : Json::Value::nullSingleton();
        if (mine.isNull())
            document[k.first].removeMember(k.second);
        else
            document[k.first][k.second] = mine;
    }
}

void WriteResultingConfig(const std::string& path, bool toFile, const Json::Value& document) {
    Json::StyledWriter writer;
    if (!toFile) {
        std::cout << writer.write(document);
        std::cout.flush();
        return;
    }
    if (!cc_attach_utils::WriteConfigDocument(document, path, std::string()))
        throw std::runtime_error("cannot write to configuration file `" + path + "'");
    std::cout << "\nRestored config was written to file '" << path << "'." << std::endl;
}

void PrintList(const ConfigList& list) {
    for (const Client::ConfigurationInfo& c : list)
        std::cerr << c.serverName << "\n" << c.buildType << "\n" << c.uin << "\n" << c.serverId << "\n\n";
}

bool ReadLine(std::string* line) { return static_cast<bool>(std::getline(std::cin, *line)); }

}  // namespace

int RestoreCamCoreConfigFromCloud(const std::string& configPath, const std::string& login,
                                  const std::string& password, const std::string& token, const std::string& sections,
                                  const std::string& apiUrl, const std::string& proxyUrl) {
    const char* prefix = "Video server config restoration error: ";
    if (login.empty() || token.empty() || sections.empty()) {
        std::cerr << prefix << "Invalid parameters!" << std::endl;
        return 1;
    }
    try {
        const bool toFile = configPath != "-";
        Json::Value document;
        if (toFile) CheckAndReadConfigFile(document, configPath);
        ConfigList list;
        GetCloudConfigList(list, document, login, password, apiUrl, proxyUrl);
        Client::ConfigurationInfo info;
        if (!ChooseCloudConfigInfo(info, token, list) || info.content.empty()) {
            std::cerr << prefix << "Failed to find cloud config for token: \"" << token
                      << "\", available configurations are:\n";
            PrintList(list);
            return 4;
        }
        Json::Value cloud;
        ParseCloudConfig(cloud, info);
        RestoreConfigSections(document, sections, cloud);
        WriteResultingConfig(configPath, toFile, document);
        return 0;
    } catch (const ListingError& e) {
        std::cerr << prefix << e.detail << std::endl;
        return e.code;
    } catch (const std::exception& e) {
        std::cerr << prefix << e.what() << std::endl;
        return 1;
    }
}

int RestoreCamCoreConfigFromCloudInteractive(const std::string& configPathIn, const std::string& loginIn,
                                             const std::string& passwordIn, const std::string& tokenIn,
                                             const std::string& sectionsIn, std::string apiUrl,
                                             const std::string& proxyUrl) {
    std::string configPath = configPathIn, login = loginIn, password = passwordIn, token = tokenIn,
                sections = sectionsIn;
    try {
        std::cout << "\nCloud Config Restoration: Interactive Mode.\n"
                  << "Follow instructions and enter necessary parameters." << std::endl;
        if (configPath.empty()) {
            std::cout << "\nEnter absolute path to config file where the restored cloud config will be written."
                      << "\nDefault Video Server config path: \"${HOME}/.KoravelServer/camcored.config\"."
                      << "\nIf a config file is already present on the path, it will be overwritten."
                      << "\nEnter \"-\" to write restored config content to the standard output instead."
                      << "\nNOTE: Shell expansion will not work here."
                      << "\n> " << std::flush;
            if (!ReadLine(&configPath) || configPath.empty())
                throw std::runtime_error("config file path is not specified");
        }
        const bool toFile = configPath != "-";
        std::cout << "Restored cloud config will be written to: \"" << (toFile ? configPath : "stdout") << "\""
                  << std::endl;
        Json::Value document;
        if (toFile) CheckAndReadConfigFile(document, configPath);
        if (login.empty()) {
            std::cout << "\nEnter email for Koravel account, from which the cloud config should be restored."
                      << "\n> " << std::flush;
            std::string line;
            if (!ReadLine(&line) || (login = utils::TrimString(line)).empty())
                throw std::runtime_error("Koravel account email is not specified");
            std::cout << "Koravel account email: \"" << login << "\"" << std::endl;
        }
        if (password.empty()) {
            std::cout << "\nEnter Koravel account password.\n> " << std::flush;
            password = utils::PromptForPasswordFromStdinDefault();
            if (password.empty()) throw std::runtime_error("Koravel account password is not specified");
        }
        std::cout << "\nTrying to obtain a list of cloud configurations..." << std::endl;
        ConfigList list;
        GetCloudConfigList(list, document, login, password, apiUrl, proxyUrl);
        std::cout << "\nList of cloud configurations is received, available configurations are: " << std::endl;
        for (const Client::ConfigurationInfo& c : list)
            std::cout << "\nConfig name: \"" << c.serverName << "\"\nBuildType: \"" << c.buildType
                      << "\"\nUIN: " << c.uin << "\nServerID: " << c.serverId << std::endl;
        if (token.empty()) {
            std::cout << "\nTo restore a cloud config enter its name (full or partial) or its UIN or its ServerID "
                         "from the list above."
                      << "\n> " << std::flush;
            if (!ReadLine(&token) || token.empty()) throw std::runtime_error("configuration token is not specified");
        }
        Client::ConfigurationInfo info;
        if (!ChooseCloudConfigInfo(info, token, list) || info.content.empty())
            throw std::runtime_error("failed to find cloud config for specified token '" + token + "'");
        Json::Value cloud;
        ParseCloudConfig(cloud, info);
        std::cout << "\nSuccessfully found a valid cloud config '" << info.serverName << "' for the specified token."
                  << std::endl;
        if (sections.empty()) {
            std::cout << "\nEnter names of config sections to restore, separated by '|' (e.g. "
                         "'cameras|archive|network'), or enter '*' to restore all sections."
                      << "\n> " << std::flush;
            std::string line;
            if (!ReadLine(&line) || (sections = utils::TrimString(line)).empty())
                throw std::runtime_error("config sections to restore are not specified");
        }
        RestoreConfigSections(document, sections, cloud);
        WriteResultingConfig(configPath, toFile, document);
        std::cout << "\nInteractive config restoration finished successfully." << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "\nCloud config restoration error: " << e.what() << ", stopping interactive mode..."
                  << std::endl;
        return 1;
    } catch (...) {
        std::cerr << "\nCloud config restoration: unknown error, stopping interactive mode..." << std::endl;
        return 1;
    }
}

}  // namespace velmora
