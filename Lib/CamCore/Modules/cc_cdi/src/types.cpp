#include "cc_cdi/types.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <utility>

#include <boost/make_shared.hpp>
#include <json/writer.h>

#include "cc_cdi/service.h"
#include "cc_jsoncmd/log_json.h"
#include "utils/string_utils.h"

ORV_LOG_DEFINE_LOGGER(cdi)

namespace cc_cdi {

const char* const kServerId = "ccid";
const char* const kCdiCtxName = "CdiCtx";
const char* const kSrvRegMsg = "orv.cdi.srv.reg";
const char* const kSrvUnregMsg = "orv.cdi.srv.unreg";
const char* const kSrvInfoMsg = "orv.cdi.srv.info";
const char* const kStreamsRestartMsg = "orv.cdi.streams.restart";

namespace keys {
const char* const kMsgBus = "msgBus";
const char* const kSharedStorage = "sharedStorage";
const char* const kCacheStorage = "cacheStorage";
const char* const kCdiManAddr = "cdiManAddr";
const char* const kChannels = "channels";
const char* const kProbe = "probe";
const char* const kDeviceType = "deviceType";
const char* const kName = "name";
const char* const kCdiUrl = "cdiUrl";
const char* const kFirmwareUrl = "firmwareUrl";
const char* const kSchemes = "schemes";
const char* const kKdspService = "kdspService";
const char* const kUnitIds = "unitIds";
const char* const kFactory = "factory";
const char* const kManager = "manager";
const char* const kFeature = "feature";
const char* const kFeatureDesc = "feature_desc";
const char* const kModulesPath = "modulesPath";
const char* const kForceUseCdiModules = "forceUseCdiModules";
}  // namespace keys

ChannelInfo::ChannelInfo(const Id& local, const std::vector<Id>& ids, const std::string& u) : localId(local), url(u) {
    for (const Id& id : ids)
        if (!id.empty()) globalIds.push_back(id);
}

CmdMeta::CmdMeta(const std::string& n, const Id& id, const boost::shared_ptr<Service>& s, bool cache, bool c,
                 const boost::optional<unsigned long>& ttl)
    : name(n), ids(1, id), service(s), useCache(cache), common(c), cacheTtl(ttl) {}

std::string CmdMeta::GetLogTag() const {
    const boost::string_view tag = service ? service->GetLogTag() : boost::string_view();
    if (tag.empty()) return "<" + name + ">";
    return "<" + std::string(tag.data(), tag.size()) + "|" + name + "> ";
}

bool CmdMeta::IsValid() const {
    if (name.empty() || !service || ids.empty()) return false;
    for (const Id& id : ids)
        if (id.empty()) return false;
    return true;
}

bool ResultRef::SameType(const std::type_info& a, const std::type_info& b) {
    return &a == &b || std::strcmp(a.name(), b.name()) == 0;
}

namespace {

// Forwards the first result; answers error 1 when the last copy goes unanswered.
class AnswerOnce {
public:
    explicit AnswerOnce(const ResultCallback& cb) : cb_(cb) {}
    ~AnswerOnce() {
        if (answered_.exchange(true)) return;
        try {
            cb_(ResultRef(kErrorFailed));
        } catch (const std::exception& e) {
            ORV_LOG(cdi, ::orvlog::Error) << "AnswerOnce: answering an unanswered command failed: " << e.what();
        } catch (...) {
            ORV_LOG(cdi, ::orvlog::Error) << "AnswerOnce: answering an unanswered command failed";
        }
    }
    void operator()(const ResultRef& result) {
        if (answered_.exchange(true)) {
            ORV_LOG(cdi, ::orvlog::Warning) << "AnswerOnce: a second answer to one command is dropped";
            return;
        }
        cb_(result);
    }

private:
    ResultCallback cb_;
    std::atomic<bool> answered_{false};
};

}  // namespace

ResultCallback MakeAnswerOnce(const ResultCallback& callback) {
    if (callback.empty()) return callback;
    boost::shared_ptr<AnswerOnce> once = boost::make_shared<AnswerOnce>(callback);
    return [once](const ResultRef& r) { (*once)(r); };
}

CmdData::CmdData(const Id& i, const Json::Value& c, const ResultCallback& cb, const CmdMetaPtr& m, const Id& local)
    : id(i), cmd(c), callback(MakeAnswerOnce(cb)), localId(local), meta(m) {}

void CmdData::Swap(CmdData& o) {
    id.swap(o.id);
    cmd.swap(o.cmd);
    callback.swap(o.callback);
    localId.swap(o.localId);
    meta.swap(o.meta);
    std::swap(deadlineMs, o.deadlineMs);
}

bool ParseStrictInt(const std::string& text, int* out) {
    return utils::StringToInt(text.data(), text.data() + text.size(), out, true);
}

Id GetStreamIdFromJson(const Json::Value& value) {
    int n = -1;
    if (value.isIntegral() && !value.isBool()) {
        if (!value.isInt()) return Id();
        n = value.asInt();
    } else if (value.isString()) {
        if (!ParseStrictInt(value.asString(), &n)) return Id();
    } else {
        return Id();
    }
    return n == -1 ? Id() : Id(std::to_string(n));
}

Id GetId(const Json::Value& cmd) {
    if (!cmd.isObject()) return Id();
    const Json::Value* args = cmd.find("args", "args" + 4);
    if (!args || !args->isObject()) return Id();
    const Json::Value* v = args->find("camera", "camera" + 6);
    if (!v || v->isNull()) v = args->find("cam_id", "cam_id" + 6);
    if (v && !v->isNull()) return GetStreamIdFromJson(*v);
    const Json::Value* instance = args->find("instance_id", "instance_id" + 11);
    return instance && instance->isString() ? Id(instance->asString()) : Id();
}

Json::Value MakeInfoCmd(const utils::StreamId& stream) {
    Json::Value cmd(Json::objectValue);
    cmd["cmd"] = "get_info";
    cmd["args"]["camera"] = stream.AsInt();
    return cmd;
}

std::string MaskedText(const Json::Value& cmd) {
    std::string text = cc_jsoncmd::LogJsonText(cmd, 0);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace cc_cdi
