// The synchronous client of version 3 of the cloud REST API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "koravel_rest/rest.h"

namespace koravel_rest {
namespace version3 {

// The default API base URL (https) and its plain-http form.
extern const char* const DEFAULT_KORAVEL_API_SEC_HOST;
extern const char* const DEFAULT_KORAVEL_API_HOST;

class Client {
public:
    struct SessionAuthInfo {
        std::string login, password, appKey, code, clientType, clientVersion, ip;
    };
    struct SessionInfo {
        std::string sessionId;
    };
    struct ConfigurationInfo {
        std::string serverId;
        std::string serverName;
        int64_t uin = 0;
        bool connected = false;
        int64_t lastOnline = 0;
        std::string buildType;
        std::string format;
        std::string content;
        int64_t lastModified = 0;
    };

    // Opens a session, waiting out "too frequent" answers (a bounded number
    // of times); the destructor closes it.
    class ScopedSession {
    public:
        static constexpr int kMaxTries = 8;
        ScopedSession(const SessionAuthInfo& auth, Client* client);
        ~ScopedSession();
        ScopedSession(const ScopedSession&) = delete;
        ScopedSession& operator=(const ScopedSession&) = delete;
        const std::string& GetSessionId() const { return session_.sessionId; }

    private:
        Client* client_;
        SessionInfo session_;
    };

    Client(const utils::HttpProxyInfo* proxy, const std::string& apiUrl, utils::ConnectionMode mode);
    // Trusted CAs for the attach request instead of the process's (null: the
    // process's).
    void SetAttachCaSettings(const std::shared_ptr<const utils::OpensslCaSettings>& ca) { attachCa_ = ca; }

    void Version(const std::string& product, std::string* version);
    // The same query, running: GetResponse waits for the reply (ReadVersion
    // reads it), Cancel ends it early. Null when it could not be started.
    boost::shared_ptr<details::AsyncApiRequest> VersionAsync(const std::string& product);
    // The version text of a version query's reply; BadDataError without one.
    static std::string ReadVersion(const Json::Value& reply);
    void RegisterNewUser(const std::string& login, const std::string& password, const std::string& accountType,
                         long long* id);
    void RegisterNewUser(const std::string& login, const std::string& password, long long* id);
    boost::shared_ptr<details::AsyncApiRequest> RequestAttachAsync(
        const std::string& mac, long long uin, const std::string& password, const std::string& extra,
        const std::string& sn, const std::string& snFormat, const std::string& login, const std::string& name,
        const std::string& deviceId, const std::string& instanceId);
    void Personalize(const std::string& login, const std::string& name, const std::string& deviceId,
                     const std::string& instanceId, long long uin, const std::string& password,
                     const std::string& extra, const std::string& sn, const std::string& snFormat, long long* uinOut,
                     std::string* passwordOut);
    void Personalize(const std::string& login, const std::string& name, const std::string& deviceId,
                     const std::string& instanceId, long long uin, const std::string& password,
                     const std::string& extra, long long* uinOut, std::string* passwordOut);
    void Personalize(const std::string& login, const std::string& name, const std::string& deviceId,
                     const std::string& instanceId, const std::string& extra, long long* uinOut,
                     std::string* passwordOut);
    void Personalize(const std::string& login, const std::string& name, long long* uinOut, std::string* passwordOut);
    void NewSession(const SessionAuthInfo& auth, SessionInfo* session);
    void DeleteSession(const std::string& sessionId);
    void PutConfiguration(long long uin, const std::string& password, const std::string& content,
                          const std::string& format);
    void EnumConfigurations(const std::string& sessionId, std::vector<ConfigurationInfo>* configurations);

    // The listing reply read into entries (what EnumConfigurations does with
    // the "response" value).
    static void ReadConfigurations(const Json::Value& reply, std::vector<ConfigurationInfo>* configurations);

private:
    std::string baseUrl_;
    const utils::HttpProxyInfo* proxy_;
    utils::ConnectionMode mode_;
    std::shared_ptr<const utils::OpensslCaSettings> attachCa_;
};

}  // namespace version3
}  // namespace koravel_rest
