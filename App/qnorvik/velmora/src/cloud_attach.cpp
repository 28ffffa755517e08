// Attach of the server to a cloud account in one call, for the command line
// and the scripts' cc.attach.
#include <iostream>

#include <json/reader.h>
#include <json/writer.h>

#include "cc_attach_utils/personalizer.h"
#include "koravel_rest/client.h"
#include "utils/file.h"
#include "utils/http_request_helpers.h"
#include "utils/openssl_utils.h"
#include "utils/system.h"
#include "utils/url.h"
#include "velmora/cloud.h"
#include "velmora/config_loader.h"

ORV_LOG_DEFINE_LOGGER_EX(velmi_person, "velmi_person", true);

namespace velmora {

#define PERSON_LOG(sev, op) ORV_LOG(velmi_person, ::orvlog::sev) << op << ": "

namespace {

typedef boost::shared_ptr<koravel_rest::details::AsyncApiRequest> RequestPtr;

RequestPtr StartCloudAttach(const std::string& mac, long long uin, const std::string& password,
                            const std::string& extra, const std::string& serialNumber,
                            const std::string& serialNumberFormat, const std::string& login, const std::string& name,
                            const std::string& deviceId, const std::string& instanceId, const std::string& apiUrl,
                            const std::string& proxyUrl, utils::ConnectionMode mode,
                            const std::shared_ptr<const utils::OpensslCaSettings>& ca) {
    utils::HttpProxyInfo proxy;
    const bool useProxy = UsableProxy(proxyUrl, &proxy);
    if (!proxyUrl.empty() && !useProxy)
        PERSON_LOG(Debug, "StartCloudAttach") << "No proxy URL: " << utils::PrepareUrlForLogging(proxyUrl);
    koravel_rest::version3::Client client(useProxy ? &proxy : nullptr, apiUrl, mode);
    client.SetAttachCaSettings(ca);
    return client.RequestAttachAsync(mac, uin, password, extra, serialNumber, serialNumberFormat, login, name,
                                     deviceId, instanceId);
}

int64_t StoredUin(const Json::Value& config) {
    const Json::Value& account = config.isObject() ? config["account"] : Json::Value::nullSingleton();
    const Json::Value& uin = account.isObject() ? account["uin"] : Json::Value::nullSingleton();
    return uin.isIntegral() ? uin.asInt64() : 0;
}

}  // namespace

void ApplyNetworkOverrides(const Json::Value& config, std::string* apiUrl, std::string* proxyUrl,
                           int* connectionMode) {
    const Json::Value& network = config.isObject() ? config["network"] : Json::Value::nullSingleton();
    if (!network.isObject()) return;
    if (network["useHttpProxy"].isBool() && network["useHttpProxy"].asBool() && proxyUrl->empty() &&
        network["httpProxyUrl"].isString())
        *proxyUrl = network["httpProxyUrl"].asString();
    if (network["koravelApiUrl"].isString() && !network["koravelApiUrl"].asString().empty())
        *apiUrl = network["koravelApiUrl"].asString();
    if (connectionMode)
        *connectionMode = utils::GetConnectionMode(
            network["connectionMode"].isString() ? network["connectionMode"].asString() : std::string(),
            utils::ModeAuto);
}

bool UsableProxy(const std::string& proxyUrl, utils::HttpProxyInfo* out) {
    *out = utils::HttpProxyInfo();
    if (proxyUrl.empty() || !utils::HttpProxyInfoFromUrl(proxyUrl, *out)) {
        *out = utils::HttpProxyInfo();
        return false;
    }
    return true;
}

RequestPtr StartAttach(const Json::Value& config, const std::string& email, const std::string& serverName,
                       const std::string& iface, const std::string& instanceId, const std::string& extra,
                       const std::string& serialNumber, const std::string& serialNumberFormat,
                       const std::string& apiUrlIn, const std::string& proxyUrlIn, const std::string& deviceId,
                       bool applyCertOptions) {
    try {
        // The configuration's certificate options: for the process (the
        // attach modes), or for this request alone (a script's attach).
        std::shared_ptr<const utils::OpensslCaSettings> ca;
        Settings cert;
        LoadCertVerificationSettings(config, &cert);
        if (applyCertOptions)
            ConfigureCertVerification(cert);
        else
            ca = std::make_shared<const utils::OpensslCaSettings>(CaSettingsForRequest(cert));
        const std::string identity = !iface.empty() ? utils::GetMacAddress(iface) : deviceId;
        std::string proxyUrl = proxyUrlIn, apiUrl = apiUrlIn;
        int modeNumber = utils::ModeAuto;
        ApplyNetworkOverrides(config, &apiUrl, &proxyUrl, &modeNumber);
        const utils::ConnectionMode mode = static_cast<utils::ConnectionMode>(modeNumber);
        if (!email.empty())
            return StartCloudAttach(identity, 0, std::string(), extra, serialNumber, serialNumberFormat, email,
                                    serverName, deviceId, instanceId, apiUrl, proxyUrl, mode, ca);
        if (iface.empty() && serialNumber.empty()) {
            PERSON_LOG(Error, "StartAttach") << "Unknown error!";
            return {};
        }
        const Json::Value& account = config.isObject() ? config["account"] : Json::Value::nullSingleton();
        const long long uin = StoredUin(config);
        const std::string password =
            account.isObject() && account["password"].isString() ? account["password"].asString() : std::string();
        if (iface.empty() || !identity.empty())
            return StartCloudAttach(identity, uin, password, extra, serialNumber, serialNumberFormat, std::string(),
                                    std::string(), deviceId, std::string(), apiUrl, proxyUrl, mode, ca);
        PERSON_LOG(Warning, "StartAttach") << "Error: cannot get the MAC address of the interface `" << iface << "'";
        return {};
    } catch (const std::exception& e) {
        PERSON_LOG(Error, "StartAttach") << "Error: cannot personalize server: " << e.what();
        return {};
    }
}

int FinishAttach(const RequestPtr& request, const std::string& email, const std::string& serverName,
                 Json::Value& config) {
    if (!request) return 1;
    const int64_t stored = StoredUin(config);
    int64_t uin = 0;
    std::string password, gotEmail, gotName;
    try {
        try {
            const Json::Value v = request->GetResponse();
            if (!v.isObject()) throw koravel_rest::BadDataError();
            gotEmail = v["email"].asString();
            gotName = v["name"].asString();
            uin = v["uin"].isNull() ? 0 : v["uin"].asInt64();
            password = v["password"].asString();
        } catch (const koravel_rest::ApiError& e) {
            if (e.Code() == 10004 && stored != 0) {
                uin = 0;
            } else if (e.Code() == 10005 && email.empty()) {
                uin = stored;
            } else {
                throw;
            }
            // 10005 to an attach by e-mail: the account stays as it is (below).
        }
    } catch (const koravel_rest::ApiError& e) {
        PERSON_LOG(Error, "FinishAttach")
            << "Error: cannot personalize server: " << e.Message() << " [" << e.Code() << "]";
        if (e.Code() == 500) return 6;
        if (e.Code() == 10004 || e.Code() == 10006) return 4;
        return 5;
    } catch (const koravel_rest::NetworkError& e) {
        PERSON_LOG(Error, "FinishAttach") << "Error: cannot personalize server: " << e.what();
        return 2;
    } catch (const koravel_rest::HttpError& e) {
        PERSON_LOG(Error, "FinishAttach") << "Error: HTTP connection error: " << e.what();
        return 6;
    } catch (const std::exception& e) {
        PERSON_LOG(Error, "FinishAttach") << "Error: cannot personalize server: " << e.what();
        return 1;
    }
    if (!email.empty()) {
        gotEmail = email;
        gotName = serverName;
    } else if (uin != 0 && uin == stored) {
        PERSON_LOG(Info, "FinishAttach") << "Server is already attached to Koravel account!";
        return 0;
    } else if (uin == 0) {
        PERSON_LOG(Error, "FinishAttach")
            << "Error: server with uin=" << stored << " is not attached to any Koravel account!";
    }
    if (uin == 0) {
        password.clear();
        gotEmail.clear();
        gotName.clear();
    }
    if (!config.isObject()) config = Json::Value(Json::objectValue);
    Json::Value account(Json::objectValue);
    account["uin"] = static_cast<Json::Int64>(uin);
    account["password"] = password;
    account["email"] = gotEmail;
    account["serverName"] = gotName;
    config["account"] = account;
    return uin != 0 ? 0 : 4;
}

int PersonalizeCamCore(const std::string& configPath, const std::string& email, const std::string& serverName,
                       const std::string& iface, const std::string& instanceId, const std::string& extra,
                       const std::string& serialNumber, const std::string& serialNumberFormat,
                       const std::string& apiUrl, const std::string& proxyUrl, const std::string& deviceId,
                       Json::Value* document) {
    const bool toStdout = configPath == "-";
    Json::Value config;
    if (toStdout) {
        if (document) config.swap(*document);
    } else {
        std::string text;
        if (!utils::ReadFile(configPath, &text)) text.clear();
        if (!text.empty()) {
            Json::Reader reader;
            if (!reader.parse(text, config, true)) {
                PERSON_LOG(Error, "PersonalizeCamCore")
                    << "Error: parse configuration file error:\n" << reader.getFormattedErrorMessages();
                return 1;
            }
        }
        if (!cc_attach_utils::CheckConfigWritable(configPath)) {
            PERSON_LOG(Error, "PersonalizeCamCore")
                << "Error: cannot open configuration file `" << configPath << "' for writing";
            return 1;
        }
    }
    // A script's attach leaves the process's certificate options alone.
    const RequestPtr request = StartAttach(config, email, serverName, iface, instanceId, extra, serialNumber,
                                           serialNumberFormat, apiUrl, proxyUrl, deviceId, !(toStdout && document));
    int result = FinishAttach(request, email, serverName, config);
    if (result == 0 || result == 4) {
        if (toStdout && !document) {
            Json::StyledWriter writer;
            std::cout << writer.write(config);
            std::cout.flush();
        } else if (!toStdout && !cc_attach_utils::WriteConfigDocument(config, configPath, std::string())) {
            PERSON_LOG(Error, "PersonalizeCamCore") << "Error: cannot write to configuration file `" << configPath
                                                    << "'";
            result = 1;
        }
    }
    // The caller's document comes back whatever the outcome.
    if (toStdout && document) document->swap(config);
    return result;
}

int PersonalizeHybrid(const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&, const std::string&, const std::string&, Json::Value*,
                      const std::string&, int, bool) {
    PERSON_LOG(Info, "PersonalizeHybrid") << "Error: hybrid attach doesn't supported in this build!";
    return 1;
}

}  // namespace velmora
