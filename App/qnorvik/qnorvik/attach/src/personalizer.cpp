#include "cc_attach_utils/personalizer.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include <json/reader.h>
#include <json/writer.h>

#include "utils/file.h"
#include "utils/file_ops.h"
#include "utils/mutex.h"

namespace cc_attach_utils {

ORV_LOG_DEFINE_LOGGER_EX(attach, "attach", true);

#define ATTACH_LOG(sev, op) ORV_LOG(attach, ::orvlog::sev) << op << ": "
#define PERS_LOG(sev, op) ATTACH_LOG(sev, op) << "Personalizer: "

bool WriteConfigDocument(const Json::Value& document, const std::string& path, const std::string& temporaryPath,
                         std::string* error) {
    Json::StyledWriter writer;
    std::string why;
    if (utils::file_ops::WriteFileDurably(path, writer.write(document), temporaryPath, &why)) return true;
    ATTACH_LOG(Error, "WriteConfigFile") << "failed to write to: " << path << " (" << why << ")";
    if (error) *error = why;
    return false;
}

bool CheckConfigWritable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

ConfigHolder::ConfigHolder(const std::string& p, const std::string& t) : path(p), temporaryPath(t) {}

bool ConfigHolder::ReadConfigFile() {
    document = Json::Value();
    try {
        std::string text;
        if (!utils::ReadFile(path, &text)) text.clear();
        if (text.empty()) {
            ATTACH_LOG(Warning, "ReadConfigFile") << "file: " << path << " is empty";
            return true;
        }
        Json::Reader reader;
        Json::Value parsed;
        if (!reader.parse(text, parsed, true)) {
            ATTACH_LOG(Error, "ReadConfigFile") << "Error: parse configuration file error:"
                                                << reader.getFormattedErrorMessages();
            return false;
        }
        document = parsed;
        return true;
    } catch (const std::exception& e) {
        ATTACH_LOG(Error, "ReadConfigFile") << "Error: parse configuration file exception:" << e.what();
        return false;
    }
}

bool ConfigHolder::CheckFileWritable() const { return CheckConfigWritable(path); }

bool ConfigHolder::WriteConfigFile() const { return WriteConfigFile(document, path, temporaryPath); }

bool ConfigHolder::WriteConfigFile(const Json::Value& document, const std::string& path,
                                   const std::string& temporaryPath) {
    return WriteConfigDocument(document, path, temporaryPath);
}

void ConfigHolder::SetAccount(const Account& account) {
    if (!document.isObject()) document = Json::Value(Json::objectValue);
    document["account"] = account.ToJson();
}

// ---- Personalizer

struct Personalizer::Session {
    mutable utils::ThreadMutex mutex;
    bool cancelled = false;
    bool waiting = false;
    bool byToken = false;
    Account stored;
    std::unique_ptr<koravel_rest::attach::AttachRequest> request;
};

namespace {
struct Locked {
    explicit Locked(utils::ThreadMutex& m) : m_(m) { m_.Lock(); }
    ~Locked() { m_.Unlock(); }
    utils::ThreadMutex& m_;
};

void DebugResultHandler(int result, int status, const std::string& body) {
    ATTACH_LOG(Debug, "DebugResultHandler") << "result: " << result << ", httpOrTcp code: " << status;
    if (result == 0) ATTACH_LOG(Debug, "DebugResultHandler") << koravel_rest::attach::HideCreds(body);
}
}  // namespace

Personalizer::Personalizer() : session_(new Session) {}

Personalizer::~Personalizer() = default;

bool Personalizer::StartAttach(const Settings& settings, const ServerSettings& server, const Callback& callback) {
    Session& s = *session_;
    Locked lock(s.mutex);
    if (s.request) {
        PERS_LOG(Error, "StartAttach") << "session already in progress";
        return false;
    }
    if (server.login.empty() && settings.hwId.iface.empty() && settings.hwId.macAddress.empty() &&
        settings.hwId.deviceId.empty() && settings.device.serialNumber.empty()) {
        PERS_LOG(Error, "StartAttach") << "both sn and hwId are empty";
        return false;
    }
    if (s.cancelled) return false;
    s.stored.uin = server.uin;
    s.stored.password = server.password;
    s.byToken = !server.login.empty();
    PERS_LOG(Info, "StartAttach") << "byToken: " << (s.byToken ? 1 : 0) << ", hasUin: " << (s.stored.uin != 0 ? 1 : 0);
    try {
        s.request.reset(new koravel_rest::attach::AttachRequest(settings, server, callback));
    } catch (const std::exception& e) {
        PERS_LOG(Error, "StartAttach") << "failed to start attaching: " << e.what();
        return false;
    }
    return true;
}

void Personalizer::CancelAttach() {
    Locked lock(session_->mutex);
    session_->cancelled = true;
    if (session_->request) session_->request->Cancel();
}

bool Personalizer::IsCanceled() const {
    Locked lock(session_->mutex);
    return session_->cancelled;
}

Result Personalizer::WaitAttach() {
    Session& s = *session_;
    koravel_rest::attach::AttachRequest* request = nullptr;
    bool byToken = false;
    Account stored;
    {
        Locked lock(s.mutex);
        if (!s.request || s.waiting) return Result(6);
        s.waiting = true;
        request = s.request.get();
        byToken = s.byToken;
        stored = s.stored;
    }
    const Account empty;
    Result result(6);
    try {
        const Account got = request->Wait();
        if (got.uin != 0) {
            if (got.uin == stored.uin && got.password == stored.password) {
                PERS_LOG(Info, "WaitAttach") << "account is not changed";
                result = Result(0);
            } else {
                PERS_LOG(Info, "WaitAttach") << "account is updated";
                result = Result(0, got);
            }
        } else {
            PERS_LOG(Error, "WaitAttach") << "uin == 0 in cloud response";
            result = stored.uin != 0 ? Result(1, empty) : Result(1);
        }
    } catch (const koravel_rest::ApiError& e) {
        PERS_LOG(Info, "WaitAttach") << "ApiError: " << e.Message() << " [" << e.Code() << "]";
        switch (e.Code()) {
            case 500:
            case 10016: result = Result(4); break;
            case 10004:
            case 10006: result = !byToken && stored.uin != 0 ? Result(1, empty) : Result(1); break;
            case 10005: result = byToken ? Result(2) : Result(stored.uin == 0 ? 1 : 0); break;
            default: result = Result(5); break;
        }
    } catch (const koravel_rest::NetworkError& e) {
        PERS_LOG(Error, "WaitAttach") << "NetworkError:" << e.what();
        result = Result(3);
    } catch (const koravel_rest::HttpError& e) {
        PERS_LOG(Error, "WaitAttach") << "HttpError: " << e.Status();
        result = Result(4);
    } catch (const std::exception& e) {
        PERS_LOG(Error, "WaitAttach") << "Error: cannot personalize server: " << e.what();
        result = Result(6);
    }
    std::unique_ptr<koravel_rest::attach::AttachRequest> done;
    {
        Locked lock(s.mutex);
        done.swap(s.request);
        s.waiting = false;
    }
    done.reset();
    return result;
}

Result Personalizer::AttachAndWait(const Settings& settings, const ServerSettings& server) {
    if (!StartAttach(settings, server, DebugResultHandler)) return Result(6);
    return WaitAttach();
}

int Personalizer::PersonalizeSync(const std::string& configPath, Settings settings, ServerSettings server,
                                  const boost::function<void(const Json::Value&)>& callback) {
    const bool toStdout = configPath == "-";
    ConfigHolder holder(toStdout ? std::string() : configPath, std::string());
    if (!toStdout) {
        if (!holder.ReadConfigFile()) {
            PERS_LOG(Error, "PersonalizeSync") << "Error: cannot read configuration file `" << configPath << "`";
            return 6;
        }
        if (!holder.CheckFileWritable()) {
            PERS_LOG(Error, "PersonalizeSync")
                << "Error: cannot open configuration file `" << configPath << "` for writing";
            return 6;
        }
    }
    if (callback) callback(holder.document);
    settings.connection.UpdateFromConfig(holder.document);
    // An attach by token keeps the uin and password out of the form anyway.
    ServerSettings fromConfig = server;
    if (fromConfig.SetUinPassword(holder.document)) server = fromConfig;
    const Result result = AttachAndWait(settings, server);
    if (result.account) {
        holder.SetAccount(*result.account);
        if (toStdout) {
            Json::StyledWriter writer;
            std::cout << writer.write(holder.document);
            std::cout.flush();
        } else if (!ConfigHolder::WriteConfigFile(holder.document, configPath, std::string())) {
            PERS_LOG(Error, "PersonalizeSync") << "Error: cannot write configuration file `" << configPath << "`";
            return 6;
        }
    }
    return result.code;
}

}  // namespace cc_attach_utils
