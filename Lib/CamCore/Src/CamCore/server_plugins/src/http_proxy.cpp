#include "server_plugins/http_proxy.h"

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include <cc_jsoncmd/json_cmd.h>
#include <orvlog/logger.h>
#include <utils/async_task.h>
#include <utils/base64.h>
#include <utils/http_request.h>
#include <utils/http_request_helpers.h>
#include <utils/legacy/ccdll_logger.h>
#include <utils/mbus/msg_sync_source.h>
#include <utils/mbus/msgbus.h>
#include <utils/outbound_address.h>
#include <utils/url.h>

#include "cloud_link.h"

ORV_LOG_DEFINE_NAMED_LOGGER(http_proxy, "ccdll.http_proxy")

#define HP_LOG(sev) ORV_LOG(http_proxy, ::orvlog::sev)

namespace http_proxy {

namespace {

const char* const kCmdName = "http_proxy.request";
const char* const kReplyName = "http_proxy.reply";
const int kConsumeWaitMs = 120000;
const size_t kDefaultChunk = 1024;
const size_t kMaxChunk = 98304;  // keeps one fragment's text within the cloud's message size

bool HasCrLf(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

Request ReadRequest(const Json::Value& cmd) {
    if (!cmd.isObject()) throw std::runtime_error("the command is not a JSON object");
    Request r;
    auto str = [](const Json::Value& v, const char* what) {
        if (!v.isNull() && !v.isString()) throw std::runtime_error(std::string("\"") + what + "\" must be a string");
        return v.asString();
    };
    r.uid = str(cmd["uid"], "uid");
    const Json::Value& chunk = cmd["chunk_size"];
    if (!chunk.isNull()) {
        if (!chunk.isUInt()) throw std::runtime_error("\"chunk_size\" must be an unsigned 32-bit number");
        r.chunkSize = chunk.asUInt() ? std::min<size_t>(chunk.asUInt(), kMaxChunk) : kDefaultChunk;
    }
    const Json::Value& args = cmd["args"];
    if (!args.isObject()) throw std::runtime_error("\"args\" must be an object");
    r.url = str(args["url"], "args.url");
    r.method = str(args["method"], "args.method");
    if (r.method.empty()) r.method = "GET";
    for (char c : r.method)
        if (!std::isalpha(static_cast<unsigned char>(c))) throw std::runtime_error("\"args.method\" is not a method");
    auto flag = [](const Json::Value& v, const char* what) {
        if (!v.isNull() && !v.isBool()) throw std::runtime_error(std::string("\"") + what + "\" must be a boolean");
        return v.asBool();
    };
    r.followRedirects = flag(args["follow_redirects"], "args.follow_redirects");
    r.decodeChunked = flag(args["decode_chunked_encoding"], "args.decode_chunked_encoding");
    const Json::Value& timeout = args["timeout"];
    if (!timeout.isNull()) {
        if (!timeout.isInt()) throw std::runtime_error("\"args.timeout\" must be an integer");
        r.timeoutSec = timeout.asInt();
    }
    const std::string body = str(args["body"], "args.body");
    if (!body.empty() && !utils::Base64Decode(body, &r.body)) throw std::runtime_error("Failed to decode request body");
    const Json::Value& headers = args["headers"];
    if (headers.isObject()) {
        for (const std::string& name : headers.getMemberNames()) {
            const Json::Value& v = headers[name];
            if (!v.isString() && !v.isNumeric() && !v.isBool())
                throw std::runtime_error("header \"" + name + "\" must be a string");
            const std::string value = v.asString();
            if (name.empty() || HasCrLf(name) || HasCrLf(value) || name.find(':') != std::string::npos)
                throw std::runtime_error("header \"" + name + "\" holds a line break or is not a header name");
            r.headers.emplace_back(name, value);
        }
    }
    utils::Url u;
    std::string scheme;
    if (u.Parse(r.url, false)) scheme = u.Scheme();
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") throw std::runtime_error("\"args.url\" must be an http or https URL");
    if (HasCrLf(r.url)) throw std::runtime_error("\"args.url\" holds a line break");
    return r;
}

}  // namespace http_proxy

namespace {

// Sends the answer in fragments as it arrives.
class FragmentedMessageSender : public utils::AbstractHttpRequestCallback {
public:
    FragmentedMessageSender(const std::string& respType, const std::string& uid, size_t chunk, uint64_t maxBytes,
                            const boost::shared_ptr<utils::mbus::MsgSyncSource>& sync)
        : respType_(respType), uid_(uid), chunk_(chunk), maxBytes_(maxBytes), sync_(sync) {
        buffer_.reserve(chunk_);
    }

    bool OnHeader(int status, const utils::HttpResponse& response) override {
        status_ = -1;
        response_.Clear();
        buffer_.clear();
        headerSent_ = false;
        hasMore_ = false;
        chunkNum_ = 0;
        total_ = 0;
        status_ = status;
        if (status <= 0) return false;
        response_ = response;
        hasMore_ = true;
        return true;
    }

    bool OnData(const void* data, size_t size) override {
        const char* p = static_cast<const char*>(data);
        total_ += size;
        if (total_ > maxBytes_) {
            HP_LOG(Error) << "FragmentedMessageSender: the response of " << uid_ << " exceeds " << maxBytes_
                          << " bytes; the rest is dropped";
            return false;
        }
        while (size > 0) {
            if (buffer_.size() >= chunk_) {
                if (!SendData(HttpNoError)) return false;
                buffer_.clear();
            }
            const size_t n = std::min(size, chunk_ - buffer_.size());
            buffer_.append(p, n);
            p += n;
            size -= n;
        }
        return true;
    }

    CompletionAction OnMessageComplete(Error_t error) override {
        if (error != HttpNoError)
            HP_LOG(Error) << "FragmentedMessageSender error: " << utils::AbstractHttpRequestCallback::GetErrorDescription(error);
        hasMore_ = false;
        SendData(error);
        return CompletionAction{false, 0};
    }

private:
    static std::string ReasonOf(int status) {
        switch (status) {
            case 200: return "OK";
            case 401: return "Not Authorized";
            case 404: return "Not Found";
            case -1: return "Internal Error";
            case 0: return "Failed to Parse Response";
            default: return "Unknown Reason";
        }
    }

    bool SendData(Error_t error) {
        Json::Value fragment;
        Json::Value& args = fragment["args"];
        if (!headerSent_) {
            args["status"] = status_;
            args["reason"] = response_.StatusPhrase().empty() ? ReasonOf(status_) : response_.StatusPhrase();
            Json::Value headers(Json::objectValue);
            std::string k, v;
            for (size_t i = 0; response_.Options()->Value(i, &k, &v); ++i) headers[k] = v;
            args["headers"] = headers;
            headerSent_ = true;
        }
        std::string body;
        if (error == HttpNoError && !utils::Base64Encode(buffer_.data(), buffer_.size(), &body)) {
            HP_LOG(Error) << "FragmentedMessageSender: failed to encoded HTTP response body fragment";
            body.clear();
            hasMore_ = false;
        }
        args["body"] = body;
        // A transfer cut by a time-out or a broken connection must not read
        // as a whole (empty or short) answer: the last fragment says why.
        if (error != HttpNoError) args["error"] = utils::AbstractHttpRequestCallback::GetErrorDescription(error);
        cc_jsoncmd::JsonCmdRef r(fragment);
        r.SetCmd(http_proxy::kReplyName).SetHasMore(hasMore_).SetUid(uid_).SetChunkNum(chunkNum_++);
        utils::mbus::MsgParams params;
        params.SetTimeout(http_proxy::kConsumeWaitMs);
        const int result = sync_->Post(respType_, std::move(fragment), params);
        if (result != 0) {
            HP_LOG(Error) << "FragmentedMessageSender: failed to post the response packet to:" << respType_
                          << ", uid: " << uid_ << ", reason: " << result;
            return false;
        }
        return true;
    }

    std::string respType_;
    std::string uid_;
    size_t chunk_;
    uint64_t maxBytes_;
    int status_ = -1;
    utils::HttpResponse response_;
    std::string buffer_;
    bool headerSent_ = false;
    bool hasMore_ = false;
    uint32_t chunkNum_ = 0;
    uint64_t total_ = 0;
    boost::shared_ptr<utils::mbus::MsgSyncSource> sync_;
};

}  // namespace

class HttpProxyRequestHandler::Private {
public:
    Private(const boost::shared_ptr<utils::mbus::MsgBus>& b, const http_proxy::Options& o)
        : bus(b), options(o), sync(utils::mbus::MsgSyncSource::Create(b, 0)) {
        const std::vector<std::string> allowed = options.allowedNetworks;
        client.SetAddressFilter([allowed](const sockaddr* a, unsigned len) {
            const bool ok = utils::OutboundAddressAllowed(a, len, allowed);
            if (!ok) HP_LOG(Warning) << "http_proxy.request: a local, multicast or all-zero address is refused";
            return ok;
        });
        bus->CreateContext("ctx.http_proxy", 200ul, utils::mbus::GroupParams::kRefuse);
        subscription = bus->Subscribe(
            utils::mbus::SbsParams(cc_msg::MakeRunJsonCmdMsgType(http_proxy::kCmdName), "ctx.http_proxy",
                                   [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                       const boost::string_view t = m->GetResponseType();
                                       DoHandle(std::string(t.data(), t.size()), m->GetJsonDataCopy());
                                       return utils::mbus::kKeepSubscription;
                                   },
                                   0),
            true);
        if (!subscription.IsValid())
            throw std::runtime_error(std::string("failed to subscribe to cmd: ") + http_proxy::kCmdName);
    }

    ~Private() {
        Stop();
        subscription.Unsubscribe();
        if (task) task->Wait();
    }

    void Stop() {
        std::lock_guard<std::mutex> l(lock);
        stopped = true;
        client.Cancel();
        sync->Disable();
    }

    void DoHandle(std::string respType, const Json::Value& cmd) {
        try {
            if (respType.empty()) {
                HP_LOG(Error) << "invalid req with empty respType";
                return;
            }
            if (!server_plugins::IsCloudLink(respType)) {
                HP_LOG(Warning) << http_proxy::kCmdName << " refused: it is accepted only from the cloud link";
                bus->Post(respType, cc_jsoncmd::MakeReply(cmd, 403, std::string(http_proxy::kCmdName) +
                                                                        " is accepted only from the cloud link"),
                          utils::mbus::MsgParams());
                return;
            }
            respType = server_plugins::AuxChannel(respType);
            if (task) task->Wait();
            {
                std::lock_guard<std::mutex> l(lock);
                if (stopped) return;
                task.reset();
                sender.reset();
            }
            const http_proxy::Request r = http_proxy::ReadRequest(cmd);
            utils::HttpRequestParams params;
            params.timeoutMs = (r.timeoutSec > 0 ? r.timeoutSec : options.defaultTimeoutSec) * 1000;
            params.maxRedirects = r.followRedirects ? 4 : 0;
            params.decodeChunked = r.decodeChunked;
            params.bodyBufferSize = r.chunkSize;
            params.body = r.body;
            for (const auto& h : r.headers) params.headers.AddValue(h.first, h.second);
            std::lock_guard<std::mutex> l(lock);
            if (stopped) return;
            sender = std::make_shared<FragmentedMessageSender>(respType, r.uid, r.chunkSize, options.maxResponseBytes,
                                                               sync);
            client.WithLock([this](bool cancelled) {
                if (!cancelled) client.Reset();
                return !cancelled;
            });
            std::shared_ptr<FragmentedMessageSender> s = sender;
            const std::string method = r.method, url = r.url;
            task = utils::InvokeAsyncTask([this, s, method, url, params] {
                utils::PerformHttpRequestWithCallback(&client, method, url, params, s.get());
            });
        } catch (const std::exception& e) {
            ORV_LOG(ccdll, ::orvlog::Error) << "CCamCore::InvokeHttpProxyRequestCommand() ERROR: " << e.what();
        }
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus;
    http_proxy::Options options;
    std::mutex lock;
    bool stopped = false;
    boost::shared_ptr<utils::mbus::MsgSyncSource> sync;
    std::shared_ptr<FragmentedMessageSender> sender;
    utils::ClientCancelWrapper<utils::StreamSocketClient> client;
    boost::shared_ptr<utils::AsyncTaskResult> task;
    utils::mbus::SbsId subscription;
};

HttpProxyRequestHandler::HttpProxyRequestHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                 const http_proxy::Options& options)
    : d_(new Private(bus, options)) {}

HttpProxyRequestHandler::~HttpProxyRequestHandler() = default;
