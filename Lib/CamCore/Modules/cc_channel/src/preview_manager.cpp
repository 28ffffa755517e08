#include "cc_channel/preview_manager.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>
#include <device_db/media.h>
#include <device_db/protocol_manager.h>
#include <flv/stream_parse_info.h>

#include "cc_channel/channel_manager.h"
#include "cc_channel/channel_params.h"
#include "cc_channel/config_state.h"
#include "cc_jsoncmd/CcMessages.h"
#include "cc_jsoncmd/json_cmd.h"
#include "frame_collectors.h"
#include "utils/http_redirector.h"
#include "utils/string_utils.h"
#include "utils/http_request_helpers.h"
#include "utils/mbus/msgbus.h"
#include "utils/url.h"

#define PV_LOG(sev, op) ORV_LOG(ccdll_channel, ::orvlog::sev) << ::orvlog::PartAndOperation(::orvlog::sev, {}, (op))

namespace cc_channel {

namespace {

const char* const kContextName = "ctx.device.preview";
const char* const kResGroupName = "res_group";
const char* const kDevicePreviewRequest = "device.preview.request";
const char* const kDevicePreviewResult = "orv.device.preview.result.";
const char* const kDevicePreviewTimeout = "orv.device.preview.timeout.";
const char* const kDevicePreviewRestart = "orv.device.preview.restart.";
const char* const kDevicePreviewReply = "device.preview.reply";

using MsgPtr = boost::shared_ptr<utils::mbus::Msg>;

utils::mbus::MsgParams ToResGroup() {
    return utils::mbus::MsgParams().SetAddr(kContextName, kResGroupName);
}

// Feeds one picture of the stream to the upload; called by the source's and
// the upload's threads, it reaches the manager only through bus messages.
class MediaHandler : public device_db::media::Handler, public utils::AbstractSingleShotHttpRequestCallback {
public:
    MediaHandler(const std::string& id, const std::string& url, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                 const utils::HttpProxyInfo& proxy, int uploadTimeoutMs)
        : utils::AbstractSingleShotHttpRequestCallback(false), id_(id), url_(url), bus_(bus) {
        params_.timeoutMs = uploadTimeoutMs;
        params_.proxy = proxy;
    }
    ~MediaHandler() override {
        boost::shared_ptr<utils::AsyncHttpRequest> upload;
        {
            std::lock_guard<std::mutex> l(m_);
            upload.swap(upload_);
        }
        upload.reset();  // cancels a running upload and waits for its worker
    }

    void SetStreamParams(const device_db::media::StreamParams& params) override {
        std::lock_guard<std::mutex> l(m_);
        if (state_ == 2 || !params.video || (codec_ != -1 && codec_ == params.video->codec)) return;
        int codec = params.video->codec;
        std::shared_ptr<preview::FrameHandler> collector;
        if (codec == 6 || codec == 7) collector = std::make_shared<preview::JpegHandler>();
        else if (codec == 8) collector = std::make_shared<preview::H264Handler>();
        if (!collector) {
            SendResult(415, "");
            state_ = 2;
            return;
        }
        collector_ = collector;
        codec_ = codec;
        state_ = 0;
        media_.store(false);
    }

    void WriteMedia(const device_db::media::Packet& packet) override {
        std::lock_guard<std::mutex> l(m_);
        if (state_ == 2 || codec_ == -1 || packet.type != device_db::media::Packet::Video || !packet.data) return;
        if (state_ == 0) {
            STREAM_PARSE_INFO info{};
            bool ok = codec_ == 8 ? ParseH264Frame(packet.data, static_cast<unsigned>(packet.size), &info)
                                  : ParseJPEGFrame(packet.data, static_cast<unsigned>(packet.size), &info);
            if (!ok) {
                PV_LOG(Error, "WriteMedia") << "failed to parse video stream info";
                return;
            }
            PV_LOG(Debug, "WriteMedia") << "w: " << info.width << ", h: " << info.height;
            state_ = 1;
            media_.store(true);
        }
        try {
            if (!collector_->Handle(packet.data, static_cast<std::size_t>(packet.size))) return;
            params_.headers.AddValue("Content-Type", collector_->ContentType());
            params_.body.swap(collector_->Buffer());
            upload_ = utils::AsyncHttpRequest::Invoke("POST", url_, this, params_);
            if (!upload_) throw std::runtime_error("failed to post preview");
        } catch (const std::exception& e) {
            PV_LOG(Error, "WriteMedia") << e.what();
            SendResult(500, "");
        }
        state_ = 2;
    }

    void NotifyError(const device_db::media::SourceError& error) override {
        std::lock_guard<std::mutex> l(m_);
        if (state_ == 2) return;
        if (error.code == device_db::media::SourceError::Connection) SendResult(502, error.message);
        else if (error.code == device_db::media::SourceError::Credentials) SendResult(401, error.message);
        else SendResult(424, "");
    }

    bool OnData(const void*, size_t) override { return true; }
    CompletionAction OnMessageComplete(Error_t error) override {
        CompletionAction a = AbstractSingleShotHttpRequestCallback::OnMessageComplete(error);
        if (error == HttpNoError && statusCode == 200) SendResult(200, "");
        else SendResult(424, "");
        return a;
    }

    bool HasMedia() const { return media_.load(); }

private:
    void SendResult(int status, const std::string& reason) {
        Json::Value r(Json::objectValue);
        r["status"] = status;
        r["reason"] = reason;
        bus_->Post(kDevicePreviewResult + id_, std::move(r), ToResGroup());
    }

    std::string id_;
    std::string url_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    utils::HttpRequestParams params_;
    boost::shared_ptr<utils::AsyncHttpRequest> upload_;
    int codec_ = -1;
    std::shared_ptr<preview::FrameHandler> collector_;
    int state_ = 0;
    std::atomic<bool> media_{false};
    std::mutex m_;
};

}  // namespace

class PreviewManager::Private {
public:
    struct Task {
        cc_jsoncmd::Request request;
        boost::shared_ptr<MediaHandler> handler;
        boost::shared_ptr<device_db::media::Source> source;
    };

    Private(const boost::shared_ptr<device_db::ProtocolManager>& r, const utils::HttpProxyInfo& p,
            const boost::shared_ptr<utils::mbus::MsgBus>& b, const PreviewOptions& o)
        : registry(r), proxy(p), bus(b), options(o) {}

    utils::mbus::HandlerResult HandleCmdRequest(const MsgPtr& msg);
    utils::mbus::HandlerResult HandleCmdResult(const MsgPtr& msg);
    utils::mbus::HandlerResult HandleCmdTimeout(const MsgPtr& msg);
    utils::mbus::HandlerResult HandleCmdRestart(const MsgPtr& msg);
    void SendMsg(const cc_jsoncmd::Request& request, int status, const std::string& reason);
    std::map<std::string, Task>::iterator FindTask(const MsgPtr& msg);
    // Stops the source, answers and forgets the task.
    void Finish(std::map<std::string, Task>::iterator it, int status, const std::string& reason);
    bool UploadAllowed(const std::string& url, std::string* why) const;

    boost::shared_ptr<device_db::ProtocolManager> registry;
    utils::HttpProxyInfo proxy;
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    PreviewOptions options;
    std::map<std::string, Task> tasks;
    std::uint64_t counter = 0;
    std::vector<utils::mbus::SbsId> subscriptions;
};

void PreviewManager::Private::SendMsg(const cc_jsoncmd::Request& request, int status, const std::string& reason) {
    Json::Value reply;
    cc_jsoncmd::JsonCmdRef(reply).SetCmd(kDevicePreviewReply).SetUid(request.uid).SetArgsStatusReason(
        status, reason.empty() ? utils::http::GetStatusDefinition(status) : reason);
    if (!bus->Post(request.replyType, std::move(reply), utils::mbus::MsgParams()))
        PV_LOG(Error, "SendMsg") << "failed post msg: respType: " << request.replyType << ", uid: " << request.uid;
}

std::map<std::string, PreviewManager::Private::Task>::iterator PreviewManager::Private::FindTask(const MsgPtr& msg) {
    boost::string_view type = msg->GetType();
    size_t dot = type.rfind('.');
    std::string id(dot == boost::string_view::npos ? type : type.substr(dot + 1));
    return tasks.find(id);
}

void PreviewManager::Private::Finish(std::map<std::string, Task>::iterator it, int status, const std::string& reason) {
    Task task = it->second;
    tasks.erase(it);
    try {
        task.source->Stop();
    } catch (const std::exception& e) {
        PV_LOG(Error, "Finish") << "stopping the source failed: " << e.what();
    }
    SendMsg(task.request, status, reason);
}

bool PreviewManager::Private::UploadAllowed(const std::string& text, std::string* why) const {
    utils::Url url;
    if (!url.Parse(text, true) || url.Host().empty()) {
        *why = "Invalid upload URL";
        return false;
    }
    std::string scheme = utils::ToLower(url.Scheme());
    if (scheme != "https" && (options.requireHttps || scheme != "http")) {
        *why = "the upload must use https";
        return false;
    }
    if (!options.uploadHosts.count(utils::ToLower(url.Host()))) {
        *why = "the upload host is not a cloud host: " + url.Host();
        return false;
    }
    return true;
}

utils::mbus::HandlerResult PreviewManager::Private::HandleCmdRequest(const MsgPtr& msg) {
    Json::Value cmd = msg->GetJsonDataCopy();
    std::string respType(msg->GetResponseType());
    std::string uid;
    try {
        uid = cc_jsoncmd::JsonCmdConstRef(cmd).GetUid();
    } catch (const std::exception&) {
    }
    cc_jsoncmd::Request request(respType, uid);
    if (respType.empty() || uid.empty()) {
        PV_LOG(Error, "HandleCmdRequest") << "invalid request: respType: " << respType << ", uid: " << uid;
        return utils::mbus::kKeepSubscription;
    }
    PV_LOG(Debug, "HandleCmdRequest") << "new request: respType: " << respType << ", uid: " << uid;
    // Every request gets an id of its own, whatever becomes of it.
    std::string id = std::to_string(counter++);
    const Json::Value& args = cmd["args"];
    if (!args.isObject()) {
        SendMsg(request, 400, "Incorrect value of args element");
        return utils::mbus::kKeepSubscription;
    }
    if (respType != kCloudRespType) {
        SendMsg(request, 403, "previews are taken only for the cloud");
        return utils::mbus::kKeepSubscription;
    }
    if (tasks.size() >= options.maxTasks) {
        SendMsg(request, 429, "too many previews at once");
        return utils::mbus::kKeepSubscription;
    }
    boost::shared_ptr<device_db::media::Source> source;
    try {
        ChannelParams::VideoParams video;
        ParseVideoParams(args["video"], video);
        std::string url = video.GetVideoUrlByQuality(args["quality"].isString() ? args["quality"].asString() : "");
        utils::Url parsed;
        if (!IsValidUrl(url) || url.empty() || !parsed.Parse(url, true) ||
            !options.sourceSchemes.count(utils::ToLower(parsed.Scheme()))) {
            SendMsg(request, 400, "Invalid source URL");
            return utils::mbus::kKeepSubscription;
        }
        std::string upload = args["upload_url"].isString() ? args["upload_url"].asString() : "";
        std::string why;
        if (!UploadAllowed(upload, &why)) {
            PV_LOG(Error, "HandleCmdRequest") << why;
            SendMsg(request, 400, why);
            return utils::mbus::kKeepSubscription;
        }
        device_db::media::SourceSettings settings;
        settings.url = url;
        settings.log_tag = "[req:" + id + "]";
        settings.audio_enabled = false;
        settings.transport = video.rtsp_transport == "tcp" ? 2 : video.rtsp_transport == "udp" ? 1 : 0;
        source = registry->GetMediaSource(settings);
        if (!source) {
            SendMsg(request, 400, "");
            return utils::mbus::kKeepSubscription;
        }
        boost::shared_ptr<MediaHandler> handler =
            boost::make_shared<MediaHandler>(id, upload, bus, proxy, options.uploadTimeoutMs);
        tasks.erase(id);
        tasks.emplace(id, Task{request, handler, source});
        source->Start(handler);
        if (!bus->Post(kDevicePreviewTimeout + id, ToResGroup().SetDelay(options.timeoutMs)))
            throw std::runtime_error("failed to post message");
        if (url.compare(0, 4, "rtsp") == 0 && settings.transport == 0 &&
            !bus->Post(kDevicePreviewRestart + id, ToResGroup().SetDelay(options.restartMs)))
            throw std::runtime_error("failed to post message");
    } catch (const std::exception& e) {
        PV_LOG(Error, "HandleCmdRequest") << "exception: " << e.what();
        auto it = tasks.find(id);
        if (it != tasks.end()) Finish(it, 500, "");
        else SendMsg(request, 500, "");
    }
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult PreviewManager::Private::HandleCmdResult(const MsgPtr& msg) {
    auto it = FindTask(msg);
    if (it == tasks.end()) return utils::mbus::kKeepSubscription;
    const Json::Value& r = msg->GetJsonData();
    Finish(it, r["status"].isInt() ? r["status"].asInt() : 500, r["reason"].isString() ? r["reason"].asString() : "");
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult PreviewManager::Private::HandleCmdTimeout(const MsgPtr& msg) {
    auto it = FindTask(msg);
    if (it != tasks.end()) Finish(it, 504, "");
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult PreviewManager::Private::HandleCmdRestart(const MsgPtr& msg) {
    auto it = FindTask(msg);
    if (it == tasks.end() || it->second.handler->HasMedia()) return utils::mbus::kKeepSubscription;
    try {
        it->second.source->Stop();
        it->second.source->Start(it->second.handler);
    } catch (const std::exception& e) {
        PV_LOG(Error, "HandleCmdRestart") << "exception: " << e.what();
        Finish(it, 400, "Invalid source URL");
    }
    return utils::mbus::kKeepSubscription;
}

PreviewManager::PreviewManager(const boost::shared_ptr<device_db::ProtocolManager>& registry,
                               const utils::HttpProxyInfo& proxy, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                               const PreviewOptions& options)
    : d_(new Private(registry, proxy, bus, options)) {
    utils::mbus::Result r = bus->CreateContext(kContextName, 200ul, utils::mbus::GroupParams::kRefuse);
    if (!r && r != utils::mbus::kAlreadyExists) throw std::runtime_error("failed to register context");
    utils::mbus::GroupParams group(kResGroupName, utils::mbus::GroupParams::kUnlimited,
                                   utils::mbus::GroupParams::kUnlimited, utils::mbus::GroupParams::kRefuse,
                                   utils::mbus::GroupParams::OverflowHandler(), 0,
                                   utils::mbus::GroupParams::kPriorityNormal);
    r = bus->CreateGroup(kContextName, group, nullptr);
    if (!r && r != utils::mbus::kAlreadyExists) throw std::runtime_error("failed to register group");
    using std::placeholders::_1;
    using P = utils::mbus::SbsParams;
    Private* p = d_.get();
    std::vector<P> sbs = {
        P(cc_msg::MakeRunJsonCmdMsgType(kDevicePreviewRequest), kContextName,
          utils::mbus::GroupParams::GetDefaultName(), std::bind(&Private::HandleCmdRequest, p, _1), 0),
        P(std::string(kDevicePreviewResult) + "*", kContextName, kResGroupName,
          std::bind(&Private::HandleCmdResult, p, _1), 0),
        P(std::string(kDevicePreviewTimeout) + "*", kContextName, kResGroupName,
          std::bind(&Private::HandleCmdTimeout, p, _1), 0),
        P(std::string(kDevicePreviewRestart) + "*", kContextName, kResGroupName,
          std::bind(&Private::HandleCmdRestart, p, _1), 0),
    };
    r = bus->Subscribe(sbs, &d_->subscriptions, true);
    if (!r) throw std::runtime_error("failed to register handlers: " + std::to_string(r.GetError()));
}

PreviewManager::~PreviewManager() {
    d_->subscriptions.clear();  // no handler runs after this
    while (!d_->tasks.empty()) d_->Finish(d_->tasks.begin(), 503, "the server is stopping");
}

}  // namespace cc_channel
