// The endpoint: one peer over TCP or a Unix-domain stream socket. All its
// internal steps run on the service's I/O thread through its strand;
// CreateRequest, ResumeSending, Post, AnnounceCaps and Cancel may come from
// any thread. `mutex_` guards the request table, the send levels and the
// sequence counters; it is never held while a request callback runs.
#pragma once

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <type_traits>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <json/value.h>

#include "kdsp/msgpack_utils.h"
#include "log.h"
#include "request_impl.h"
#include "utils/log_limit.h"
#include "utils/garbage_watch.h"
#include "utils/mbus/msgbus.h"
#include "utils/time.h"
#include "utils/url.h"

namespace kdsp {
namespace detail {

extern const std::vector<int64_t> kConnectionDelaysMs;
// The pause before the next attempt after `drops` connections in a row ended
// for garbage: 1 s, doubling up to 30 s.
inline int64_t GarbagePauseMs(uint32_t drops) {
    return drops == 0 ? 0 : std::min<int64_t>(30000, int64_t(1000) << std::min<uint32_t>(drops - 1, 5));
}

enum State : uint32_t { kSending = 1, kResumeRequested = 2, kSuspended = 4, kCancelled = 8 };

// A ping period below this would let a peer's "keep_alive_ms" flood it.
constexpr uint32_t kMinPingIntervalMs = 1000;
// One parse turn yields to the other handlers after this many messages or ms.
constexpr unsigned kParseTurnMessages = 64;
constexpr int64_t kParseTurnMs = 20;

struct PriorityQueue {
    struct Level {
        std::list<boost::shared_ptr<KdspRequest>> list;
        std::list<boost::shared_ptr<KdspRequest>>::iterator cursor;
        Level() : cursor(list.end()) {}
        Level(const Level&) = delete;
    };
    explicit PriorityQueue(size_t n) : levels(n) {}
    std::vector<Level> levels;  // std::list keeps iterators on erase of others

    void EraseOne(size_t level, const boost::shared_ptr<KdspRequest>& r) {
        if (level >= levels.size()) return;
        Level& l = levels[level];
        auto it = std::find(l.list.begin(), l.list.end(), r);
        if (it == l.list.end()) return;
        if (l.cursor == it) ++l.cursor;
        l.list.erase(it);
    }
};

template <class Proto>
class EndpointBase : public Endpoint, public boost::enable_shared_from_this<EndpointBase<Proto>> {
public:
    using Socket = typename Proto::socket;
    using Remote = typename Proto::endpoint;
    using Self = EndpointBase<Proto>;

    struct Connection {
        Connection(boost::asio::io_context& io, uint64_t number)
            : socket(io),
              // Parsed objects refer into the read buffer (the handle keeps it):
              // a payload is copied once, into its response.
              unpacker(&utils::msgpack::RefAll, nullptr, 65536, utils::msgpack::PeerLimits()),
              timer(io),
              id("cn_" + std::to_string(number)) {}
        Window GetSendWindow(boost::string_view method) const {
            const Json::Value* v = &sysInfo;
            for (const std::string& k : {std::string("methods"), method.to_string(), std::string("window")}) {
                if (!v->isObject() || !v->isMember(k)) return Window();
                v = &(*v)[k];
            }
            if (v->isInt() && v->asInt() >= 1) return Window(static_cast<uint64_t>(v->asInt()));
            return Window();
        }
        Socket socket;
        msgpack::unpacker unpacker;
        utils::msgpack::MessageScan scan{kMaxMessageBytes};
        utils::GarbageWatch garbage;
        bool garbageDropped = false;
        struct {
            uint32_t intervalMs = 0;
            int64_t nextPingTimeMs = 0, lastRequestTimeMs = 0, lastDataTimeMs = 0;
        } pingCtl;
        boost::asio::steady_timer timer;
        Json::Value sysInfo;
        std::string id;
    };
    using ConnPtr = boost::shared_ptr<Connection>;
    using ReqPtr = boost::shared_ptr<KdspRequest>;

    EndpointBase(const utils::Url& url, const Remote& remote, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                 const boost::shared_ptr<boost::asio::io_context>& io, const std::string& id, unsigned long mtu)
        : url_(url),
          id_(id),
          remote_(remote),
          mtu_(mtu),
          io_(io),
          work_(new boost::asio::executor_work_guard<boost::asio::io_context::executor_type>(io->get_executor())),
          bus_(bus),
          queue_(3),
          strand_(io->get_executor()) {}

    ~EndpointBase() override {
        std::lock_guard<std::mutex> lock(workMutex_);
        work_.reset();
    }

    bool Post(const boost::function<void()>& fn) override {
        if (state_.load() == kCancelled) return false;
        auto self = this->shared_from_this();
        boost::asio::post(strand_, [self, fn] { self->RunCallback(fn); });
        return true;
    }

    boost::shared_ptr<Request> CreateRequest(Request::Data&& data, const boost::function<void(Request&)>& cb,
                                             Priority priority, unsigned int flags, Window window) override {
        if (priority == System) return boost::shared_ptr<Request>();
        return DoCreateRequest(std::move(data), cb, priority, flags, window);
    }

    void AnnounceCaps() override {
        if (state_.load() == kCancelled) return;
        DoPost([](Self& s) { s.AnnounceCapsCb(); });
    }

    const std::string& GetId() const override { return id_; }

    bool IsIoThread() const override { return io_->get_executor().running_in_this_thread(); }

    void Start() override { AsyncConnect(boost::system::error_code(), true); }

    void ResumeSending() override {
        uint32_t s = state_.load();
        do {
            if (s == kCancelled) return;
        } while (!state_.compare_exchange_weak(s, kResumeRequested));
        if (s == kSuspended) DoPost([](Self& e) { e.DoResumeSending(); });
    }

    void Cancel() override {
        if (state_.exchange(kCancelled) == kCancelled) return;
        DoPost([](Self& e) { e.Finalize(); });
        {
            std::lock_guard<std::mutex> lock(workMutex_);
            work_.reset();
        }
        KDSP_LOG(Info) << "<" << id_ << "> cancelling...";
    }

private:
    // How long a ping may go unanswered.
    static constexpr uint32_t pingTimeoutMs_ = 5000;

    template <class F>
    void DoPost(F f) {
        auto self = this->shared_from_this();
        boost::asio::post(strand_, [self, f] { f(*self); });
    }

    template <class F>
    void PostTimer(const ConnPtr& c, int64_t delayMs, F f) {
        c->timer.expires_after(std::chrono::milliseconds(std::max<int64_t>(0, delayMs)));
        auto self = this->shared_from_this();
        c->timer.async_wait(
            boost::asio::bind_executor(strand_, [self, c, f](const boost::system::error_code& ec) { f(*self, ec, c); }));
    }

    void RunCallback(const boost::function<void()>& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            KDSP_LOG(Debug) << "RunCallback: Got exception: " << e.what();
        }
    }

    std::string UrlForLog() const { return utils::PrepareUrlForLogging(url_.ToString()); }

    // ------------------------------------------------------------ life cycle

    void Drop(const ConnPtr& c) {
        if (connection_ != c) return;
        connection_.reset();
        DoPost([c](Self& e) { e.Reconnect(c); });
    }

    void AsyncConnect(const boost::system::error_code& error, bool delayed) {
        if (state_.load() == kCancelled) return;
        if (error) {
            KDSP_LOG(Error) << "AsyncConnect: Delayed connections error: " << error.message();
            return;
        }
        try {
            if (!connection_) connection_ = boost::make_shared<Connection>(*io_, nextConnectionNo_++);
            ConnPtr c = connection_;
            if (delayed) {
                const int64_t d = std::max(kConnectionDelaysMs[std::min<size_t>(attempt_, kConnectionDelaysMs.size() - 1)],
                                           GarbagePauseMs(garbageDrops_));
                if (d > 0) {
                    PostTimer(c, d, [](Self& e, const boost::system::error_code& ec, const ConnPtr&) {
                        e.AsyncConnect(ec, false);
                    });
                    KDSP_LOG(Debug) << "<" << c->id << "> AsyncConnect: connection is scheduled after " << d << " ms";
                    return;
                }
            }
            // Counted before the attempt, so that an attempt that throws
            // still moves on to the next delay.
            const uint32_t attempt = attempt_++;
            c->socket.open(remote_.protocol());
            auto self = this->shared_from_this();
            c->socket.async_connect(remote_, boost::asio::bind_executor(strand_, [self, c](const boost::system::error_code& ec) {
                self->OnConnected(c, ec);
            }));
            KDSP_LOG(Debug) << "<" << c->id << "> AsyncConnect: starting connection to endpoint (attempt " << attempt
                            << ")";
        } catch (const std::exception& e) {
            KDSP_LOG(Debug) << "<" << id_ << "> AsyncConnect: fatal: " << e.what();
            if (connection_) {
                ConnPtr c = connection_;
                connection_.reset();
                DoPost([c](Self& s) { s.Reconnect(c); });
            }
        }
    }

    void OnConnected(const ConnPtr& c, const boost::system::error_code& ec) {
        if (ec) {
            KDSP_LOG(Error) << "<" << c->id << "> OnConnected: error: " << ec.message();
            Drop(c);
            return;
        }
        if (connection_ != c) return;
        if constexpr (std::is_same<Proto, boost::asio::ip::tcp>::value) {
            // Requests and answers are small and alternate: no waiting for
            // the peer's acknowledgement before a small write.
            boost::system::error_code ignored;
            c->socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
        }
        std::string user, password;
        utils::ParseUrlEscapedUserInfo(url_.UserInfo(), &user, &password);
        Request::Data d("system.init", 5);
        Request::Data::Packer& pk = d.GetPacker();
        pk.pack(std::string("version"));
        pk.pack_array(2);
        pk.pack_uint8(2);
        pk.pack_uint8(0);
        pk.pack(std::string("client_id"));
        pk.pack(c->id);
        pk.pack(std::string("user"));
        pk.pack(user);
        pk.pack(std::string("password"));
        pk.pack(password);
        pk.pack(std::string("mtu"));
        pk.pack(static_cast<uint64_t>(mtu_));
        auto weak = boost::weak_ptr<Self>(this->shared_from_this());
        ReqPtr r = DoCreateRequest(
            std::move(d),
            [weak, c](Request& req) {
                if (auto s = weak.lock()) s->SystemInitCb(c, req);
            },
            System, OneShot | Sessional, Window());
        if (!r) return;
        uint64_t sid;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sid = nextSid_++;
        }
        if (SendRequestData(sid, c, r, false) != Ok) {
            KDSP_LOG(Error) << "<" << c->id << "> OnConnected: " << r->GetLogTag() << " failed";
            Drop(c);
            return;
        }
        AsyncRead(c);
        KDSP_LOG(Debug) << "<" << c->id << "> OnConnected: connection established. Socket: "
                        << c->socket.native_handle();
    }

    void SystemInitCb(const ConnPtr& c, Request& request) {
        if (connection_ != c) return;
        Response response;
        const Error r = request.Recv(response, false, 0);
        if (r != Ok) {
            KDSP_LOG(Error) << "<" << c->id << "> SystemInitCb: Error: " << int(r);
            Drop(c);
            return;
        }
        try {
            const msgpack::object reply = response.AsObject();
            KDSP_LOG(Debug) << "<" << c->id << "> SystemInitCb: " << request.GetLogTag() << " succeeded:\n"
                            << utils::msgpack::ToText(reply);
            if (reply.type != msgpack::type::MAP) throw msgpack::type_error();
            const msgpack::object* ka = FindKey(reply, "keep_alive_ms", 13);
            if (!ka) throw msgpack::type_error();
            const uint32_t keepAlive = ka->as<uint32_t>();
            attempt_ = 0;
            c->pingCtl.intervalMs = std::max(kMinPingIntervalMs, std::min<uint32_t>(keepAlive / 2, 5000));
            PostTimer(c, c->pingCtl.intervalMs,
                      [](Self& e, const boost::system::error_code& ec, const ConnPtr& cn) { e.SendPing(ec, cn); });
            UpdateSysInfo(c, response);
            AsyncSendNextMessage(c);
        } catch (const std::exception& e) {
            KDSP_LOG(Error) << "<" << c->id << "> SystemInitCb: " << request.GetLogTag() << " failed: " << e.what();
            Drop(c);
        }
    }

    void UpdateSysInfo(const ConnPtr& c, const Response& response) {
        const Json::Value old = c->sysInfo.isObject() && c->sysInfo["methods"].isObject()
                                    ? c->sysInfo["methods"]
                                    : Json::Value(Json::objectValue);
        Json::Value info;
        response.AsObject().convert(info);
        c->sysInfo = info.isNull() ? Json::Value(Json::objectValue) : info;
        const Json::Value now = c->sysInfo.isObject() && c->sysInfo["methods"].isObject()
                                    ? c->sysInfo["methods"]
                                    : Json::Value(Json::objectValue);
        if (now != old) SendViaMsgbus(MakeCapsUpdMsgType(id_), now);
        SendViaMsgbus(MakeCapsStatMsgType(id_), now);
    }

    void AnnounceCapsCb() {
        if (!connection_ || connection_->sysInfo.isNull()) return;
        const Json::Value& s = connection_->sysInfo;
        SendViaMsgbus(MakeCapsStatMsgType(id_), s.isObject() && s["methods"].isObject() ? s["methods"]
                                                                                       : Json::Value(Json::objectValue));
    }

    void SendViaMsgbus(const std::string& type, const Json::Value& value) {
        if (!bus_ || !bus_->Post(type, Json::Value(value), utils::mbus::MsgParams()))
            KDSP_LOG(Error) << "SendViaMsgbus: failed to send message " << type;
    }

    void Reconnect(const ConnPtr& c) {
        CloseConnection(c, false);
        garbageDrops_ = c->garbageDropped ? garbageDrops_ + 1 : 0;
        AsyncConnect(boost::system::error_code(), true);
    }

    void CloseSocket(Socket& s) {
        const int fd = s.is_open() ? static_cast<int>(s.native_handle()) : -1;
        boost::system::error_code ignored, ec;
        s.shutdown(Socket::shutdown_both, ignored);
        s.close(ec);
        if (ec) KDSP_LOG(Error) << "CloseSocket: Failed to close socket " << fd << ": " << ec.message();
    }

    void CloseRequests(std::vector<ReqPtr>& list, Error code) {
        for (const ReqPtr& r : list) r->Close(code);
        list.clear();
    }

    void CloseConnection(const ConnPtr& c, bool final) {
        if (!c) return;
        const int fd = c->socket.is_open() ? static_cast<int>(c->socket.native_handle()) : -1;
        CloseSocket(c->socket);
        c->timer.cancel();
        std::vector<ReqPtr> taken;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (size_t i = 0; i < queue_.levels.size(); ++i) {
                auto& l = queue_.levels[i].list;
                for (auto it = l.begin(); it != l.end();) {
                    const ReqPtr r = *it;
                    if (final || !r->IsSetupRequired() || r->IsSessional()) {
                        ++it;
                        queue_.EraseOne(i, r);
                        requests_.erase(r->GetId());
                        taken.push_back(r);
                    } else {
                        ++it;
                    }
                }
            }
            if (final) queue_.levels.clear();
        }
        CloseRequests(taken, final ? Cancelled : ConnectionClosed);
        KDSP_LOG(Debug) << "<" << c->id << "> CloseConnection: Connection was closed. Sock = " << fd;
    }

    void Finalize() {
        ConnPtr c = connection_;
        connection_.reset();
        if (c) {
            CloseConnection(c, true);
            return;
        }
        // No connection: the queued requests still end, with Cancelled.
        std::vector<ReqPtr> taken;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& l : queue_.levels) taken.insert(taken.end(), l.list.begin(), l.list.end());
            queue_.levels.clear();
            for (const ReqPtr& r : taken) requests_.erase(r->GetId());
        }
        CloseRequests(taken, Cancelled);
    }

    // ------------------------------------------------------------ data path

    ReqPtr DoCreateRequest(Request::Data&& data, const boost::function<void(Request&)>& cb, Priority priority,
                           unsigned int flags, Window window) {
        if (data.IsEmpty() || state_.load() == kCancelled) return ReqPtr();
        ReqPtr r;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const uint64_t id = nextRequestId_++;
            r = boost::make_shared<KdspRequest>(std::move(data), id, cb, priority, flags,
                                                boost::weak_ptr<Endpoint>(this->shared_from_this()), mtu_, window);
            if (priority < queue_.levels.size()) queue_.levels[priority].list.push_back(r);
            requests_[id] = r;
        }
        ResumeSending();
        return r;
    }

    void DoResumeSending() {
        if (!connection_ || connection_->sysInfo.isNull()) return;
        KDSP_LOG(Debug) << "<" << id_ << "> DoResumeSending: Sending was resumed";
        AsyncSendNextMessage(connection_);
    }

    void AsyncSendNextMessage(const ConnPtr& c) {
        uint32_t s = state_.load();
        do {
            if (s == kCancelled) return;
        } while (!state_.compare_exchange_weak(s, kSending));
        if (connection_ != c) return;
        std::vector<ReqPtr> failed;
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t sid = nextSid_++;
        for (size_t li = 0; li < queue_.levels.size(); ++li) {
            PriorityQueue::Level& level = queue_.levels[li];
            for (size_t tries = level.list.size(); tries > 0 && !level.list.empty(); --tries) {
                if (level.cursor == level.list.end()) level.cursor = level.list.begin();
                const ReqPtr r = *level.cursor;
                const Error e = SendRequestData(sid, c, r, true);
                if (e == Ok) {
                    ++level.cursor;
                    lock.unlock();
                    CloseRequests(failed, Failed);
                    return;
                }
                if (e == NothingToSend || e == Closed) {
                    // Finished requests go at once: pings would pile up otherwise.
                    if (r->IsClosed()) {
                        queue_.EraseOne(li, r);
                        requests_.erase(r->GetId());
                    } else {
                        ++level.cursor;
                    }
                } else {
                    queue_.EraseOne(li, r);
                    requests_.erase(r->GetId());
                    if (e != Cancelled) failed.push_back(r);
                }
            }
        }
        uint32_t expected = kSending;
        if (state_.compare_exchange_strong(expected, kSuspended)) {
            nextSid_ = sid;
            lock.unlock();
            KDSP_LOG(Debug) << "<" << id_ << "> AsyncSendNextMessage: sending suspended";
        } else {
            lock.unlock();
            if (expected == kResumeRequested) DoPost([c](Self& e) { e.AsyncSendNextMessage(c); });
        }
        // A request whose message cannot be built is closed, not dropped.
        CloseRequests(failed, Failed);
    }

    Error SendRequestData(uint64_t sid, const ConnPtr& c, const ReqPtr& r, bool continueSending) {
        try {
            if (r->IsSetupRequired()) {
                if (r->IsCancelled()) return Cancelled;
                r->Setup(c->GetSendWindow(r->GetMethod()));
            }
            Buffers buffers;
            const Error e = r->GetMsg(sid, buffers);
            if (e != Ok) return e;
            AsyncWrite(c, buffers, r, continueSending);
            return Ok;
        } catch (const std::exception& e) {
            KDSP_LOG(Error) << "<" << c->id << "> SendRequestData: " << r->GetLogTag() << "failed: " << e.what();
            return Failed;
        }
    }

    void AsyncWrite(const ConnPtr& c, const Buffers& buffers, const ReqPtr& r, bool continueSending) {
        c->pingCtl.lastRequestTimeMs = utils::GetMonotonicTimeInMs();
        auto self = this->shared_from_this();
        boost::asio::async_write(c->socket, buffers,
                                 boost::asio::bind_executor(strand_, [self, c, r, continueSending](
                                                                         const boost::system::error_code& ec, size_t n) {
                                     self->OnDataSent(c, r, continueSending, ec, n);
                                 }));
        if (KDSP_TRACE_ON()) {
            std::string text = utils::msgpack::BufferToText(static_cast<const char*>(buffers[0].data()),
                                                            buffers[0].size());
            for (size_t i = 1; i < buffers.size(); ++i) text += "\n\t<bin: " + std::to_string(buffers[i].size()) + " bytes>";
            KDSP_LOG(Trace) << "<" << c->id << "> AsyncWrite: Send for " << r->GetLogTag() << ":\n\t" << text;
        }
    }

    void OnDataSent(const ConnPtr& c, const ReqPtr&, bool continueSending, const boost::system::error_code& ec,
                    size_t) {
        if (ec) {
            KDSP_LOG(Error) << "<" << c->id << "> OnDataSent: error: " << ec.message();
            Drop(c);
            return;
        }
        if (continueSending) AsyncSendNextMessage(c);
    }

    void AsyncRead(const ConnPtr& c) {
        if (c->unpacker.buffer_capacity() < mtu_) c->unpacker.reserve_buffer(mtu_);
        auto self = this->shared_from_this();
        c->socket.async_read_some(
            boost::asio::buffer(c->unpacker.buffer(), std::min<size_t>(c->unpacker.buffer_capacity(), mtu_)),
            boost::asio::bind_executor(strand_, [self, c](const boost::system::error_code& ec, size_t n) {
                self->OnDataReceived(c, ec, n);
            }));
    }

    void OnDataReceived(const ConnPtr& c, const boost::system::error_code& ec, size_t n) {
        if (ec) {
            KDSP_LOG(Error) << "<" << c->id << "> OnDataReceived: Error: " << ec.message();
            Drop(c);
            return;
        }
        c->unpacker.buffer_consumed(n);
        ParseReceivedData(c);
    }

    ReqPtr FindRequest(uint64_t rid) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = requests_.find(rid);
        return it == requests_.end() ? ReqPtr() : it->second;
    }

    void ParseReceivedData(const ConnPtr& c) {
        if (connection_ != c) return;
        const int64_t deadline = utils::GetMonotonicTimeInMs() + kParseTurnMs;
        unsigned count = 0;
        try {
            for (;;) {
                msgpack::object_handle h;
                if (!c->scan.Whole(c->unpacker.nonparsed_buffer(), c->unpacker.nonparsed_size())) {
                    AsyncRead(c);
                    return;
                }
                if (!c->unpacker.next(h)) throw std::logic_error("a whole message did not parse");
                c->scan.Next();
                // Only complete messages count as signs of life: a peer
                // stuck inside one huge message is dropped at the ping check.
                c->pingCtl.lastDataTimeMs = utils::GetMonotonicTimeInMs();
                if (KDSP_TRACE_ON())
                    KDSP_LOG(Trace) << "<" << c->id << "> ParseReceivedData: Recv:\n\t" << utils::msgpack::ToText(h.get());
                const bool taken = HandleMessage(c, h);
                if (connection_ != c) return;  // a callback dropped it
                if (c->garbage.Note(!taken, utils::GetMonotonicTimeInMs())) {
                    KDSP_LOG(Error) << "<" << c->id << "> ParseReceivedData: most messages of the device were of no use for "
                                    << utils::GarbageWatch::kSeconds << " s; closing the connection";
                    c->garbageDropped = true;
                    Drop(c);
                    return;
                }
                if (++count >= kParseTurnMessages || utils::GetMonotonicTimeInMs() >= deadline) {
                    DoPost([c](Self& e) { e.ParseReceivedData(c); });
                    return;
                }
            }
        } catch (const std::exception& e) {
            KDSP_LOG(Error) << "<" << c->id << "> ParseReceivedData: Exception: " << e.what();
            Drop(c);
        }
    }

    // True when a request took the message.
    bool HandleMessage(const ConnPtr& c, const msgpack::object_handle& h) {
        const msgpack::object& o = h.get();
        ReqPtr r;
        try {
            uint64_t held = 0;
            if (o.type != msgpack::type::ARRAY || o.via.array.size != 7) {
                if (invalidMessages_.Allow(&held))
                    KDSP_LOG(Error) << "<" << c->id << "> ParseReceivedData: Got invalid msg with type " << int(o.type)
                                    << utils::LogRepeats(held);
                return false;
            }
            const msgpack::object* e = o.via.array.ptr;
            if (e[2].type != msgpack::type::POSITIVE_INTEGER) throw msgpack::type_error();
            r = FindRequest(e[2].via.u64);
            if (!r) {
                if (unknownMessages_.Allow(&held))
                    KDSP_LOG(Warning) << "<" << c->id << "> ParseReceivedData: Received unknown msg with rid: " << e[2]
                                      << " sid: " << e[3] << " sys: " << e[4] << " flags: " << e[5]
                                      << utils::LogRepeats(held);
                return false;
            }
            r->PutMsg(h);
            return true;
        } catch (const std::exception& ex) {
            uint64_t held = 0;
            const bool log = failedMessages_.Allow(&held);
            if (r) {
                if (log)
                    KDSP_LOG(Error) << "<" << c->id << "> ParseReceivedData: " << r->GetLogTag()
                                    << " failed: " << ex.what() << utils::LogRepeats(held);
                r->Fail("failed to process msg");
            } else if (log) {
                KDSP_LOG(Error) << "<" << c->id << "> ParseReceivedData: Process data failed: " << ex.what()
                                << utils::LogRepeats(held);
            }
            return false;
        }
    }

    // ------------------------------------------------------------ keep-alive

    void SendPing(const boost::system::error_code& ec, const ConnPtr& c) {
        if (ec) {
            KDSP_LOG(Error) << "<" << c->id << "> OnPingTime(): " << ec.message();
            return;
        }
        if (connection_ != c) return;
        auto weak = boost::weak_ptr<Self>(this->shared_from_this());
        DoCreateRequest(
            Request::Data("system.ping", 0),
            [weak, c](Request& req) {
                if (auto s = weak.lock()) s->SystemPingCb(c, req);
            },
            System, OneShot | Sessional, Window());
        c->pingCtl.nextPingTimeMs = utils::GetMonotonicTimeInMs() + c->pingCtl.intervalMs;
        PostTimer(c, pingTimeoutMs_, [](Self& e, const boost::system::error_code& err, const ConnPtr& cn) {
            e.OnCheckPingTimeoutTime(err, cn);
        });
    }

    void SystemPingCb(const ConnPtr& c, Request& request) {
        if (connection_ != c) return;
        Response response;
        const Error r = request.Recv(response, false, 0);
        if (r != Ok && r != Closed) {
            KDSP_LOG(Error) << "<" << c->id << "> SystemPingCb: " << request.GetLogTag() << " response failed: " << int(r);
            Drop(c);
            return;
        }
        KDSP_LOG(Debug) << "<" << c->id << "> SystemPingCb: ping response: " << response.AsObject();
        RestartPingTimer(c);
    }

    void OnCheckPingTimeoutTime(const boost::system::error_code& ec, const ConnPtr& c) {
        if (ec || connection_ != c) return;
        const int64_t now = utils::GetMonotonicTimeInMs();
        auto& p = c->pingCtl;
        const char* prefix = "> OnCheckPingTimeoutTime: OnCheckPingTimeoutTime(): ";
        if (now - p.lastDataTimeMs < int64_t(p.intervalMs)) {
            KDSP_LOG(Debug) << "<" << c->id << prefix << "ping timeout, but last packet was just "
                            << (now - p.lastDataTimeMs) << " ms ago. Restarting ping timer";
            p.nextPingTimeMs = p.lastDataTimeMs + p.intervalMs;
            RestartPingTimer(c);
        } else if (p.lastRequestTimeMs < p.lastDataTimeMs) {
            KDSP_LOG(Debug) << "<" << c->id << prefix
                            << "ping timeout, but there were no requests. Restarting ping timer";
            p.nextPingTimeMs = now;
            RestartPingTimer(c);
        } else {
            KDSP_LOG(Error) << "<" << c->id << prefix << "ping timeout! Closing connection"
                            << "\n  [connection->pingCtl.lastDataTimeMs: " << p.lastDataTimeMs << "]"
                            << "\n  [connection->pingCtl.lastRequestTimeMs: " << p.lastRequestTimeMs << "]"
                            << "\n  [nowMs - connection->pingCtl.lastDataTimeMs: " << (now - p.lastDataTimeMs) << "]"
                            << "\n  [connection->pingCtl.lastDataTimeMs - connection->pingCtl.lastRequestTimeMs: "
                            << (p.lastDataTimeMs - p.lastRequestTimeMs) << "]";
            Drop(c);
        }
    }

    void RestartPingTimer(const ConnPtr& c) {
        const int64_t delay = std::max<int64_t>(0, c->pingCtl.nextPingTimeMs - utils::GetMonotonicTimeInMs());
        c->timer.cancel();
        PostTimer(c, delay, [](Self& e, const boost::system::error_code& ec, const ConnPtr& cn) { e.SendPing(ec, cn); });
        KDSP_LOG(Debug) << "<" << c->id << "> RestartPingTimer: next ping will be sent after " << delay << " ms";
    }

    utils::Url url_;
    std::string id_;
    Remote remote_;
    unsigned long mtu_;
    boost::shared_ptr<boost::asio::io_context> io_;
    std::mutex workMutex_;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    mutable std::mutex mutex_;
    uint64_t nextRequestId_ = 0;
    uint64_t nextSid_ = 0;
    uint64_t nextConnectionNo_ = 0;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::atomic<uint32_t> state_{kSuspended};
    PriorityQueue queue_;
    std::unordered_map<uint64_t, ReqPtr> requests_;
    ConnPtr connection_;
    uint32_t attempt_ = 0;
    // Connections in a row that ended for sending mostly garbage.
    uint32_t garbageDrops_ = 0;
    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
    // What the peer sends that cannot be used, over all its connections.
    utils::LogLimit invalidMessages_, unknownMessages_, failedMessages_;
};

class TcpKdspEndpoint : public EndpointBase<boost::asio::ip::tcp> {
public:
    TcpKdspEndpoint(const utils::Url& url, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                    const boost::shared_ptr<boost::asio::io_context>& io, const std::string& id, unsigned long mtu)
        : EndpointBase(url, MakeRemote(url), bus, io, id, mtu) {}

private:
    static boost::asio::ip::tcp::endpoint MakeRemote(const utils::Url& url) {
        std::string host = url.Host();
        if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        boost::system::error_code ec;
        boost::asio::ip::address a = boost::asio::ip::make_address_v6(host, ec);
        if (ec) a = boost::asio::ip::make_address_v4(host);  // throws for anything else
        return boost::asio::ip::tcp::endpoint(a, static_cast<unsigned short>(url.Port(0u)));
    }
};

class UdsKdspEndpoint : public EndpointBase<boost::asio::local::stream_protocol> {
public:
    UdsKdspEndpoint(const utils::Url& url, const boost::asio::local::stream_protocol::endpoint& path,
                    const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                    const boost::shared_ptr<boost::asio::io_context>& io, const std::string& id, unsigned long mtu)
        : EndpointBase(url, path, bus, io, id, mtu) {}
};

}  // namespace detail
}  // namespace kdsp
