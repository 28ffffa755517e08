#include "server_plugins/file_proxy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <json/writer.h>

#include <cc_jsoncmd/file_ops_handler.h>
#include <cc_jsoncmd/json_cmd.h>
#include <orvlog/logger.h>
#include <utils/async_task.h>
#include <utils/base64.h>
#include <utils/manual_reset_event.h>
#include <utils/mbus/msg_sync_source.h>
#include <utils/mbus/msgbus.h>

#include "cloud_link.h"

ORV_LOG_DEFINE_NAMED_LOGGER(file_proxy, "ccdll.file_proxy")

#define FP_LOG(sev, op) ORV_LOG(file_proxy, ::orvlog::sev) << op << ": "

namespace {

const char* const kCmdName = "file_proxy.request";
const char* const kReplyName = "file_proxy.reply";
const size_t kBudget = 131072;
const size_t kAccountingOverhead = 128;
const int kConsumeWaitMs = 120000;
const unsigned long kQueueLimit = 200;

struct Fatal : std::runtime_error {
    Fatal(const std::string& what, unsigned s) : std::runtime_error(what), status(s) {}
    unsigned status;
};

// How long the JSON writer makes a text (without its quotes).
size_t EscapedLength(const std::string& text) {
    Json::FastWriter w;
    return w.write(Json::Value(text)).size() - 3;  // two quotes and the line feed
}

size_t ReplyOverhead() {
    Json::Value t;
    cc_jsoncmd::JsonCmdRef r(t);
    r.SetCmd(kReplyName).SetUid("").SetHasMore(false).SetChunkNum(4294967295u);
    t["args"]["offset"] = Json::UInt64(4294967295u);
    t["args"]["status"] = Json::UInt64(4294967295u);
    t["args"]["body"] = "";
    t["args"]["size"] = Json::Int64(9223372036854775807LL);
    Json::FastWriter w;
    return w.write(t).size();
}

// A member read as an unsigned 32-bit number, the fallback when absent or 0.
unsigned long NonZero(const Json::Value& object, const char* key, unsigned long fallback) {
    if (!object.isObject() || !object.isMember(key) || object[key].isNull()) return fallback;
    const Json::Value& v = object[key];
    if (!v.isUInt()) throw std::runtime_error(std::string("\"") + key + "\" must be an unsigned 32-bit number");
    return v.asUInt() ? v.asUInt() : fallback;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

namespace file_proxy {

size_t LargestChunk(const std::string& uid) {
    static const size_t overhead = ReplyOverhead();
    const size_t u = EscapedLength(uid);
    if (overhead + u > kBudget - 1) return 0;
    return (kBudget - overhead - u) / 4 * 3;
}

Request ReadRequest(const Json::Value& cmd) {
    if (!cmd.isObject()) throw std::runtime_error("the command is not a JSON object");
    Request r;
    const Json::Value& uid = cmd["uid"];
    if (!uid.isNull() && !uid.isString()) throw std::runtime_error("\"uid\" must be a string");
    r.uid = uid.asString();
    r.chunkSize = NonZero(cmd, "chunk_size", 0);
    const Json::Value& args = cmd["args"];
    if (!args.isObject()) throw std::runtime_error("\"args\" must be an object");
    if (!args["path"].isString()) throw std::runtime_error("\"args\".\"path\" must be a string");
    r.path = args["path"].asString();
    const Json::Value& off = args["offset"];
    if (!off.isNull()) {
        if (!off.isInt64()) throw std::runtime_error("\"args\".\"offset\" must be an integer");
        r.offset = std::max<int64_t>(0, off.asInt64());
    }
    r.bitsPerSecond = static_cast<uint64_t>(NonZero(args, "max_bitrate", 1024)) * 1024;
    return r;
}

}  // namespace file_proxy

class FileProxyRequestHandler::Private {
public:
    Private(const boost::shared_ptr<utils::mbus::MsgBus>& b, const std::vector<std::string>& r)
        : bus(b), roots(r), sync(utils::mbus::MsgSyncSource::Create(b, 0)) {
        bus->CreateContext("ctx.file_proxy", kQueueLimit, utils::mbus::GroupParams::kRefuse);
        subscription = bus->Subscribe(
            utils::mbus::SbsParams(cc_msg::MakeRunJsonCmdMsgType(kCmdName), "ctx.file_proxy",
                                   [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return Handle(m); }, 0),
            true);
        if (!subscription.IsValid()) throw std::runtime_error(std::string("failed to subscribe to cmd: ") + kCmdName);
    }

    ~Private() {
        stopping = true;
        stop.Set();
        sync->Disable();
        subscription.Unsubscribe();
        if (task) task->Wait();
    }

    utils::mbus::HandlerResult Handle(const boost::shared_ptr<utils::mbus::Msg>& msg) {
        try {
            const boost::string_view t = msg->GetResponseType();
            Restart(std::string(t.data(), t.size()), msg->GetJsonDataCopy());
        } catch (const std::exception& e) {
            FP_LOG(Error, "Handle") << "exception : " << e.what();
        }
        return utils::mbus::kKeepSubscription;
    }

    void Restart(std::string respType, const Json::Value& request) {
        FP_LOG(Debug, "Restart") << "new request from: " << respType;
        if (respType.empty()) return;
        if (!server_plugins::IsCloudLink(respType)) {
            FP_LOG(Warning, "Restart") << kCmdName << " refused: it is accepted only from the cloud link";
            ProcessError(respType, request, 0, 403, std::string(kCmdName) + " is accepted only from the cloud link");
            return;
        }
        respType = server_plugins::AuxChannel(respType);
        if (stopping) return;
        if (task) {
            task->Wait();
            task.reset();
        }
        task = utils::InvokeAsyncTask([this, respType, request] { Read(respType, request); });
    }

    void Read(const std::string& respType, const Json::Value& request) {
        unsigned long chunkNum = 0;
        try {
            const file_proxy::Request r = file_proxy::ReadRequest(request);
            const size_t largest = file_proxy::LargestChunk(r.uid);
            if (!largest) throw Fatal("failed to attach payload", 500);
            const size_t chunk = r.chunkSize ? std::min<size_t>(r.chunkSize, largest) : largest;
            std::vector<char> buffer(chunk);
            std::vector<char> next(chunk);
            int status = 404;
            std::string reason;
            Fd fd(cc_jsoncmd::OpenFileBeneathRoots(roots, r.path, &status, &reason));
            if (fd.get() < 0) throw Fatal("open file failed: " + r.path + ": " + reason, static_cast<unsigned>(status));
            if (r.offset > 0 && ::lseek(fd.get(), r.offset, SEEK_SET) < 0)
                throw Fatal("seek file failed: " + r.path + " offset: " + std::to_string(r.offset), 404);
            int64_t position = r.offset > 0 ? r.offset : 0;
            // The schedule runs from the first reply: each wait makes up for
            // the lateness of the ones before. After a stall of more than a
            // second (a slow link) it starts afresh instead of bursting.
            auto clockStart = std::chrono::steady_clock::now();
            uint64_t bits = 0;
            size_t previous = 0;
            // One text for every chunk's Base64: the reply takes a copy of
            // it, and chunks of one size then encode without allocating.
            std::string body;
            for (;;) {
                Json::Value reply;
                size_t accounting = kAccountingOverhead;
                if (previous > 0) {
                    if (!utils::Base64Encode(buffer.data(), previous, &body))
                        throw Fatal("failed to convert payload to base64", 500);
                    accounting += body.size();
                    reply["args"]["offset"] = Json::Int64(position - static_cast<int64_t>(previous));
                    reply["args"]["body"] = Json::Value(body.data(), body.data() + body.size());
                }
                const bool hadChunk = previous > 0;
                size_t got = 0;
                while (got < chunk) {
                    const ssize_t n = ::read(fd.get(), next.data() + got, chunk - got);
                    if (n < 0) {
                        if (errno == EINTR) continue;
                        throw Fatal("read failed", 500);
                    }
                    if (n == 0) break;
                    got += static_cast<size_t>(n);
                }
                if (got == 0 || hadChunk) {
                    if (!hadChunk) {
                        reply["args"]["body"] = "";
                        reply["args"]["offset"] = Json::Int64(0);
                    }
                    if (chunkNum == 0) {
                        struct stat st;
                        if (::fstat(fd.get(), &st) != 0) throw Fatal("get file status failed", 500);
                        reply["args"]["size"] = Json::Int64(st.st_size);
                        reply["args"]["status"] = 200;
                    }
                    Fill(r.uid, chunkNum, got > 0, reply, 0, std::string());
                    utils::mbus::MsgParams params;
                    params.SetTimeout(kConsumeWaitMs);
                    const int result = sync->Post(respType, std::move(reply), params);
                    if (result != 0) {
                        FP_LOG(Error, "Read") << "Send chunk failed: respType: " << respType << ", reason: " << result;
                        return;
                    }
                    bits += accounting * 8;
                    const double elapsedMs =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clockStart)
                            .count();
                    const double wait = std::ceil(
                        static_cast<double>(bits) / static_cast<double>(r.bitsPerSecond) * 1000.0 - elapsedMs);
                    if (wait >= 10) stop.WaitFor(static_cast<long long>(wait));
                    if (wait < -1000) {
                        clockStart = std::chrono::steady_clock::now();
                        bits = 0;
                    }
                    ++chunkNum;
                }
                buffer.swap(next);
                position += static_cast<int64_t>(got);
                previous = got;
                if (previous == 0 || stopping) break;
            }
        } catch (const Fatal& f) {
            ProcessError(respType, request, chunkNum, f.status, f.what());
        } catch (const std::exception& e) {
            ProcessError(respType, request, chunkNum, 500, std::string(kCmdName) + ": " + e.what());
        }
    }

    static void Fill(const std::string& uid, unsigned long chunkNum, bool hasMore, Json::Value& reply, unsigned status,
                     const std::string& reason) {
        cc_jsoncmd::JsonCmdRef r(reply);
        r.SetCmd(kReplyName).SetUid(uid).SetChunkNum(static_cast<uint32_t>(chunkNum)).SetHasMore(hasMore);
        if (status) reply["args"]["status"] = status;
        if (!reason.empty()) reply["args"]["reason"] = reason;
    }

    void ProcessError(const std::string& respType, const Json::Value& request, unsigned long chunkNum, unsigned status,
                      const std::string& reason) {
        FP_LOG(Error, "Read") << reason << ". Cancelling file transmission...";
        Json::Value reply;
        const Json::Value& uid = request.isObject() ? request["uid"] : Json::Value::nullSingleton();
        Fill(uid.isString() ? uid.asString() : std::string(), chunkNum, false, reply, status, reason);
        bus->Post(respType, std::move(reply), utils::mbus::MsgParams());
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::vector<std::string> roots;
    boost::shared_ptr<utils::mbus::MsgSyncSource> sync;
    std::atomic<bool> stopping{false};
    utils::ManualResetEvent stop;
    boost::shared_ptr<utils::AsyncTaskResult> task;
    utils::mbus::SbsId subscription;
};

FileProxyRequestHandler::FileProxyRequestHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                 const std::vector<std::string>& roots)
    : d_(new Private(bus, roots)) {}

FileProxyRequestHandler::~FileProxyRequestHandler() = default;
