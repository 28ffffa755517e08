// One attach of the server without any window: the configuration holder and
// the synchronous personalizer, with the result record every attach path
// reports.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/function.hpp>
#include <json/value.h>
#include <orvlog/logger.h>

#include "koravel_rest/attach.h"

namespace cc_attach_utils {

ORV_LOG_DECLARE_LOGGER(attach);

using koravel_rest::attach::Account;
using koravel_rest::attach::ServerSettings;
using koravel_rest::attach::Settings;

struct Result {
    Result() = default;
    explicit Result(int c) : code(c) {}
    Result(int c, const std::optional<Account>& a) : code(c), account(a) {}
    int code = 6;
    std::optional<Account> account;
};

// Writes a configuration document as a whole: through a temporary file that
// is flushed and renamed over the target, mode 0600. False, with an error
// line naming the file, when it could not be written; the old file stays.
bool WriteConfigDocument(const Json::Value& document, const std::string& path, const std::string& temporaryPath,
                         std::string* error = nullptr);
// Opens (creating when missing, mode 0600) the file for writing and closes it.
bool CheckConfigWritable(const std::string& path);

class ConfigHolder {
public:
    ConfigHolder(const std::string& path, const std::string& temporaryPath);
    bool ReadConfigFile();
    bool CheckFileWritable() const;
    bool WriteConfigFile() const;
    static bool WriteConfigFile(const Json::Value& document, const std::string& path,
                                const std::string& temporaryPath);
    void SetAccount(const Account& account);

    Json::Value document;
    std::string path;
    std::string temporaryPath;
};

class Personalizer {
public:
    typedef koravel_rest::attach::AttachRequest::Callback Callback;

    Personalizer();
    ~Personalizer();
    Personalizer(const Personalizer&) = delete;
    Personalizer& operator=(const Personalizer&) = delete;

    bool StartAttach(const Settings& settings, const ServerSettings& serverSettings, const Callback& callback);
    void CancelAttach();
    bool IsCanceled() const;
    Result WaitAttach();
    Result AttachAndWait(const Settings& settings, const ServerSettings& serverSettings);
    int PersonalizeSync(const std::string& configPath, Settings settings, ServerSettings serverSettings,
                        const boost::function<void(const Json::Value&)>& callback);

    struct Session;

private:
    std::unique_ptr<Session> session_;
};

}  // namespace cc_attach_utils
