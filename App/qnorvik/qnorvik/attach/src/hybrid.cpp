#include "cc_attach_utils/hybrid.h"

#include <variant>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "utils/signals.h"
#include "utils/threadsafe_queue.h"
#include "utils/time.h"
#include "utils/url.h"

namespace cc_attach_utils {

#define HYB_LOG(sev, op) ORV_LOG(attach, ::orvlog::sev) << op << ": "

namespace {

struct EventCanceled {};
typedef std::variant<boost::weak_ptr<AttachTask>, std::string, EventCanceled> Event;
typedef utils::tsq::ThreadsafeQueue<Event> EventQueue;
constexpr unsigned long kQueueCapacity = 1024;

// Waits for room (or the closing) and puts the event at the back.
void PushEvent(EventQueue& q, Event&& e) {
    EventQueue::Lock lock(q);
    q.PushUnsafe(lock.GetUniqueLock(), std::move(e), EventQueue::BackProxy(), utils::tsq::OverflowPolicy::kWait, 0,
                 true);
}

void CloseQueue(EventQueue& q) {
    EventQueue::Lock lock(q);
    lock.SetPopEnabled(false);
    lock.SetPushEnabled(false);
}

bool IsClosedForReading(EventQueue& q) {
    EventQueue::Lock lock(q);
    return !lock.PopEnabled();
}

class QrCodeHandler {
public:
    QrCodeHandler(const boost::shared_ptr<QrParser>& parser, const boost::shared_ptr<EventQueue>& queue,
                  const std::string& previous)
        : parser_(parser), queue_(queue), previous_(previous), expiry_(utils::GetMonotonicTimeInMs() + 5000) {}

    bool HandleQrData(const void* data, size_t size) {
        if (!data || size == 0) return false;
        const std::string code = parser_->Parse(data, size);
        if (code.empty()) {
            HYB_LOG(Error, "HandleQrData") << "failed to parse qr code";
            return false;
        }
        if (!previous_.empty() && remaining_ > 0) {
            const long long left = expiry_ - utils::GetMonotonicTimeInMs();
            remaining_ = left > 0 ? static_cast<int>(left) : 0;
            if (remaining_ > 0 && code == previous_) {
                HYB_LOG(Debug, "HandleQrData") << "qrcode is not changed and not expired";
                return false;
            }
        }
        PushEvent(*queue_, Event(code));
        return true;
    }

private:
    boost::shared_ptr<QrParser> parser_;
    boost::shared_ptr<EventQueue> queue_;
    const std::string previous_;
    const long long expiry_;
    int remaining_ = 5000;
};

// A short form of a QR text for the log: the code itself is a credential.
std::string CodeTag(const std::string& code) {
    std::size_t h = std::hash<std::string>()(code);
    char buf[32];
    std::snprintf(buf, sizeof buf, "#%016zx", h);
    return std::string(buf) + " (" + std::to_string(code.size()) + " bytes)";
}

}  // namespace

void QrOptions::UpdateFromJson(const Json::Value& object) {
    if (object.isMember("downscale")) downscale = object["downscale"].asInt();
    if (object.isMember("autoBinarization")) autoBinarization = object["autoBinarization"].asBool();
}

struct HybridPersonalizer::Private {
    bool ran = false;
    bool watchStopSignals = false;
    std::optional<Account> resultAccount;
    Settings settings;
    ServerSettings server;
    AttachTaskCreator attachTaskCreator;
    QrTaskCreator qrTaskCreator;
    QrParserCreator qrParserCreator;
    ProcessorCreator processorCreator;
    boost::shared_ptr<EventQueue> queue;
    Json::Value config;
    std::optional<QrConfig> qrConfig;
    std::unique_ptr<Processor> processor;
    boost::shared_ptr<TaskCollector> collector;

    Event WaitEvent() {
        if (!watchStopSignals) {
            Event e;
            if (queue->PopFront(&e, utils::tsq::UnderflowPolicy::kWait, 0) != utils::tsq::Error::kOk)
                return EventCanceled();
            return e;
        }
        for (;;) {
            if (IsClosedForReading(*queue)) return EventCanceled();
            if (HasStopSignal()) {
                HYB_LOG(Info, "WaitEvent") << "stop signal is pending";
                CloseQueue(*queue);
                return EventCanceled();
            }
            Event e;
            const utils::tsq::Error r = queue->PopFront(&e, utils::tsq::UnderflowPolicy::kWaitFor, 1000);
            if (r == utils::tsq::Error::kOk) return e;
        }
    }

    bool HasStopSignal() {
        bool stop = false, hangup = false;
        if (!utils::HasStopSignals(stop, hangup)) {
            HYB_LOG(Error, "HasStopSignal") << "error get signals";
            return false;
        }
        return stop;
    }

    boost::shared_ptr<AttachTask> StartAttachImpl(int timeLimitMs) {
        if (!attachTaskCreator) throw std::runtime_error("no attach task creator");
        boost::shared_ptr<AttachTask> task(attachTaskCreator(settings, server, timeLimitMs));
        if (!task) return task;
        boost::weak_ptr<AttachTask> weak = task;
        boost::shared_ptr<EventQueue> q = queue;
        task->Start([weak, q](const Result&) {
            if (weak.expired()) return;
            PushEvent(*q, Event(weak));
        });
        return task;
    }

    const QrConfig& GetQrConfig() {
        qrConfig = QrConfig();
        const Json::Value& qr = config.isObject() ? config["qrcode"] : Json::Value::nullSingleton();
        if (qr.isObject()) {
            const Json::Value& url = qr["snapshotUrl"];
            qrConfig->params.snapshotUrl = url.isString() ? url.asString() : std::string();
            try {
                qrConfig->options.UpdateFromJson(qr);
            } catch (const std::exception& e) {
                HYB_LOG(Error, "FillQrConfig") << "exception: " << e.what();
            }
        }
        if (!processor) qrConfig->params.snapshotUrl.clear();
        return *qrConfig;
    }

    boost::shared_ptr<QrTask> StartQrParsingImpl(const std::string& previous) {
        const QrConfig cfg = GetQrConfig();
        if (cfg.params.snapshotUrl.empty()) return {};
        CallOnQrWaiting();
        boost::shared_ptr<QrParser> parser = qrParserCreator ? qrParserCreator(cfg.options) : nullptr;
        if (!parser) {
            HYB_LOG(Error, "StartQrParsingImpl") << "failed to create qr parser";
            return {};
        }
        auto handler = std::make_shared<QrCodeHandler>(parser, queue, previous);
        std::unique_ptr<QrTask> task = qrTaskCreator
                                           ? qrTaskCreator(cfg.params,
                                                           [handler](const void* data, size_t size) {
                                                               return handler->HandleQrData(data, size);
                                                           })
                                           : nullptr;
        return boost::shared_ptr<QrTask>(task.release());
    }

    void CallOnConnecting(bool withToken) {
        HYB_LOG(Info, "CallOnConnecting") << (withToken ? "connecting with a token" : "connecting with the account");
        if (processor) processor->Connecting(withToken);
    }
    void CallOnServerNotAttached(const std::string& reason) {
        HYB_LOG(Info, "CallOnServerNotAttached") << "reason: " << reason;
        if (processor) processor->NotAttached(reason);
    }
    void CallOnAttached(const std::optional<Account>& account) {
        if (!account) {
            HYB_LOG(Info, "CallOnAttached") << "account is still valid";
            return;
        }
        HYB_LOG(Info, "CallOnAttached") << "new account with the uin: " << account->uin;
        server.uin = account->uin;
        server.password = account->password;
        resultAccount = account;
        if (processor) processor->UpdateAccount(account->ToJson());
    }
    void CallOnDetached() {
        HYB_LOG(Info, "CallOnDetached") << "account is invalid";
        server.uin = 0;
        server.password.clear();
        resultAccount = Account();
        if (processor) processor->UpdateAccount(resultAccount->ToJson());
    }
    void CallOnQrWaiting() {
        HYB_LOG(Info, "CallOnQrWaiting") << "begin wait";
        if (processor) processor->WaitQrCode();
    }
    std::pair<bool, std::string> CallOnQrParsed(const std::string& code) {
        HYB_LOG(Info, "CallOnQrParsed") << "parsed code: " << CodeTag(code);
        if (!processor) return {false, std::string()};
        return processor->HandleQrCode(code);
    }

    void InitSettingsFromConfig() {
        auto update = [this](const char* key, std::string& field) {
            const Json::Value& v = config.isObject() ? config[key] : Json::Value::nullSingleton();
            if (v.isString() && !v.asString().empty()) field = v.asString();
        };
        update("iface", settings.hwId.iface);
        update("deviceId", settings.hwId.deviceId);
        update("macAddr", settings.hwId.macAddress);
        processor.reset();
        processor = processorCreator(config.isObject() ? config["processor"] : Json::Value::nullSingleton());
    }

    int AttachWithUin() {
        CallOnConnecting(false);
        server.login.clear();
        boost::shared_ptr<AttachTask> task = StartAttachImpl(0);
        const Event event = WaitEvent();
        if (std::holds_alternative<EventCanceled>(event)) {
            HYB_LOG(Warning, "AttachWithUin") << "canceled";
            return 3;
        }
        const boost::weak_ptr<AttachTask>* ref = std::get_if<boost::weak_ptr<AttachTask>>(&event);
        if (!ref || ref->expired() || ref->lock() != task) {
            HYB_LOG(Error, "AttachWithUin") << "internal error";
            CallOnServerNotAttached("uin");
            return 2;
        }
        const Result r = task->Wait();
        if (r.code == 0) {
            CallOnAttached(r.account);
            return 0;
        }
        if (r.code == 1) {
            CallOnDetached();
            return 1;
        }
        HYB_LOG(Error, "AttachWithUin") << "failed to attach: " << r.code;
        CallOnServerNotAttached("uin");
        return 2;
    }

    int WaitQrCodeOrAttachByMac() {
        CallOnServerNotAttached("");
        boost::shared_ptr<QrTask> qr = StartQrParsingImpl("");
        server.login.clear();
        boost::shared_ptr<AttachTask> attach = StartAttachImpl(0);
        if (!attach && !qr) return 1;
        bool tokenAttach = false;
        while (attach || qr) {
            const Event event = WaitEvent();
            if (const boost::weak_ptr<AttachTask>* ref = std::get_if<boost::weak_ptr<AttachTask>>(&event)) {
                boost::shared_ptr<AttachTask> task = ref->lock();
                if (!task || task != attach) continue;
                attach.reset();
                const Result r = task->Wait();
                if (r.account) {
                    CallOnAttached(r.account);
                    qr.reset();
                    return 0;
                }
                HYB_LOG(Error, "WaitQrCodeOrAttachByMac") << "attaching failed";
                if (tokenAttach) {
                    CallOnServerNotAttached("token");
                    qr = StartQrParsingImpl("");
                    tokenAttach = false;
                }
            } else if (const std::string* code = std::get_if<std::string>(&event)) {
                if (attach) collector->Collect(attach);
                qr.reset();
                const std::pair<bool, std::string> answer = CallOnQrParsed(*code);
                if (!answer.first) {
                    CallOnServerNotAttached("qrcode");
                    qr = StartQrParsingImpl("");
                } else if (!answer.second.empty()) {
                    CallOnConnecting(true);
                    server.login = answer.second;
                    attach = StartAttachImpl(32000);
                    tokenAttach = true;
                } else {
                    qr = StartQrParsingImpl(*code);
                    if (collector->CurrentTasksCount() < 5) {
                        server.login.clear();
                        attach = StartAttachImpl(0);
                    } else {
                        HYB_LOG(Warning, "WaitQrCodeOrAttachByMac") << "attach tasks limit reached";
                    }
                }
            } else {
                HYB_LOG(Warning, "WaitQrCodeOrAttachByMac") << "canceled";
                return 3;
            }
        }
        return 1;
    }
};

HybridPersonalizer::HybridPersonalizer(const Settings& settings, const ServerSettings& serverSettings,
                                       const Json::Value& configuration,
                                       const boost::shared_ptr<TaskCollector>& collector, bool watchStopSignals)
    : d_(new Private) {
    d_->watchStopSignals = watchStopSignals;
    d_->settings = settings;
    d_->server = serverSettings;
    d_->config = configuration;
    d_->collector = collector ? collector : boost::make_shared<TaskCollector>();
    d_->queue = boost::make_shared<EventQueue>(kQueueCapacity, true, true);
}

HybridPersonalizer::~HybridPersonalizer() {
    // Tasks still running push into a queue nobody reads: closed, they do not wait.
    CloseQueue(*d_->queue);
}

HybridPersonalizer& HybridPersonalizer::SetAttachTaskCreator(const AttachTaskCreator& c) {
    d_->attachTaskCreator = c;
    return *this;
}
HybridPersonalizer& HybridPersonalizer::SetQrTaskCreator(const QrTaskCreator& c) {
    d_->qrTaskCreator = c;
    return *this;
}
HybridPersonalizer& HybridPersonalizer::SetQrParserCreator(const QrParserCreator& c) {
    d_->qrParserCreator = c;
    return *this;
}
HybridPersonalizer& HybridPersonalizer::SetProcessorCreator(const ProcessorCreator& c) {
    d_->processorCreator = c;
    return *this;
}

void HybridPersonalizer::Cancel() { CloseQueue(*d_->queue); }

Result HybridPersonalizer::Run() {
    Private& d = *d_;
    if (d.ran) {
        HYB_LOG(Error, "Run") << "second call to Run()";
        return Result(2, d.resultAccount);
    }
    d.ran = true;
    if (!d.attachTaskCreator) d.attachTaskCreator = CreateHttpAttachTask;
    if (!d.qrTaskCreator) d.qrTaskCreator = CreateDefaultQrTask;
    if (!d.qrParserCreator) d.qrParserCreator = CreateQrParser;
    if (!d.processorCreator) d.processorCreator = CreateProcessor;
    d.server.serverName.clear();
    d.server.login.clear();
    d.InitSettingsFromConfig();
    if (d.server.uin != 0) {
        int code = 2;
        try {
            code = d.AttachWithUin();
        } catch (const std::exception& e) {
            HYB_LOG(Error, "Run") << "verifying account failed with execption: " << e.what();
            return Result(d.server.uin != 0 ? 2 : 1, d.resultAccount);
        }
        if (code != 1) return Result(code, d.resultAccount);
    }
    try {
        return Result(d.WaitQrCodeOrAttachByMac(), d.resultAccount);
    } catch (const std::exception& e) {
        HYB_LOG(Error, "Run") << "attaching new account failed with execption: " << e.what();
        return Result(1, d.resultAccount);
    }
}

Result ExecutePersonalize(const Settings& settings, const ServerSettings& serverSettings,
                          const Json::Value& configuration, const boost::shared_ptr<TaskCollector>& collector,
                          const QrParserCreator& qrParserCreator) {
    HybridPersonalizer p(settings, serverSettings, configuration, collector, true);
    if (qrParserCreator) p.SetQrParserCreator(qrParserCreator);
    return p.Run();
}

AttachTask* CreateHttpAttachTask(const Settings& settings, const ServerSettings& serverSettings, int timeoutMs) {
    return new HttpAttachTask(settings, serverSettings, timeoutMs);
}

std::unique_ptr<QrTask> CreateDefaultQrTask(const QrTask::Params& params, const QrTask::DataCallback& callback) {
    utils::Url url;
    if (!url.Parse(params.snapshotUrl, true)) {
        HYB_LOG(Error, "CreateDefaultQrTask") << "failed to parse qr snapshotUrl: "
                                              << utils::PrepareUrlForLogging(params.snapshotUrl);
        return nullptr;
    }
    if (url.Scheme() == "http" || url.Scheme() == "https") {
        try {
            return std::unique_ptr<QrTask>(new HttpQrTask(params, callback));
        } catch (const std::exception& e) {
            HYB_LOG(Error, "CreateDefaultQrTask") << e.what();
            return nullptr;
        }
    }
    HYB_LOG(Error, "CreateDefaultQrTask") << "undefined url: " << utils::PrepareUrlForLogging(params.snapshotUrl);
    return nullptr;
}

boost::shared_ptr<QrParser> CreateQrParser(const QrOptions&) { return {}; }

std::unique_ptr<Processor> CreateProcessor(const Json::Value& value) {
    if (!value.isObject()) return nullptr;
    const std::string type = value["type"].isString() ? value["type"].asString() : std::string();
    if (type == "lua") {
        const std::string path = value["path"].isString() ? value["path"].asString() : std::string();
        std::unique_ptr<Processor> p = CreateLuaProcessor(path);
        if (p) HYB_LOG(Debug, "CreateProcessor") << "use lua proc: " << path;
        return p;
    }
    if (type == "kdsp") {
        std::unique_ptr<Processor> p =
            CreateKdspProcessor(value["url"].isString() ? value["url"].asString() : std::string());
        if (p) HYB_LOG(Debug, "CreateProcessor") << "use kdsp proc.";
        return p;
    }
    HYB_LOG(Error, "CreateProcessor") << "undef processor type: " << type;
    return nullptr;
}

}  // namespace cc_attach_utils
