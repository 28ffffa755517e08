#include "kdsp/client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "utils/logging.h"
#include "utils/time.h"
#include "utils/url.h"

namespace kdsp {
namespace {

enum : uint32_t { kFlagError = 0x01, kFlagLast = 0x02, kFlagMore = 0x08 };

class KdspRequest : public Request {
public:
    Error Recv(Response& response, bool peek, int timeoutMs) override {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!cond_.wait_until(lock, deadline, [this] { return !ready_.empty() || closed_; }) && ready_.empty())
            return kTimeout;
        if (ready_.empty()) return final_;
        response.Handle() = std::move(ready_.front());
        if (!peek) ready_.pop_front();
        return kSuccess;
    }

    // On the endpoint's reader thread.
    void PutMsg(const msgpack::object& msg) {
        const msgpack::object* e = msg.via.array.ptr;
        const uint32_t flags = e[5].as<uint32_t>();
        int32_t code = 0;
        if (e[4].type == msgpack::type::MAP) {
            for (uint32_t i = 0; i < e[4].via.map.size; ++i) {
                const msgpack::object_kv& kv = e[4].via.map.ptr[i];
                if (kv.key.type == msgpack::type::STR && kv.key.as<std::string>() == "error" &&
                    kv.val.type == msgpack::type::MAP)
                    for (uint32_t j = 0; j < kv.val.via.map.size; ++j)
                        if (kv.val.via.map.ptr[j].key.as<std::string>() == "code")
                            code = kv.val.via.map.ptr[j].val.as<int32_t>();
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (e[6].type == msgpack::type::BIN) {
            buffer_.append(e[6].via.bin.ptr, e[6].via.bin.size);
            if (!(flags & kFlagMore)) {
                if (!buffer_.empty()) ready_.push_back(msgpack::unpack(buffer_.data(), buffer_.size()));
                buffer_.clear();
            }
        }
        if (flags & kFlagLast) {
            closed_ = true;
            final_ = (flags & kFlagError) && code != 0 ? static_cast<Error>(code) : kClosed;
        }
        cond_.notify_all();
    }

    void Close(Error why) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!closed_) {
            closed_ = true;
            final_ = why;
        }
        cond_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<msgpack::object_handle> ready_;
    std::string buffer_;
    bool closed_ = false;
    Error final_ = kClosed;
};

class KdspEndpoint : public Endpoint, public std::enable_shared_from_this<KdspEndpoint> {
public:
    KdspEndpoint(std::string host, std::string port, std::string socketPath)
        : host_(std::move(host)), port_(std::move(port)), socketPath_(std::move(socketPath)) {}
    ~KdspEndpoint() override { Cancel(); }

    std::shared_ptr<Request> CreateRequest(Request::Data&& data, const std::function<void(Request&)>&, Priority,
                                           unsigned, Window) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_ || (fd_ < 0 && !Connect())) return nullptr;
        const uint32_t rid = nextRid_++;
        auto request = std::make_shared<KdspRequest>();
        requests_[rid] = request;
        msgpack::sbuffer out;
        msgpack::packer<msgpack::sbuffer> pk(out);
        pk.pack_array(7);
        pk.pack_uint8(2);
        pk.pack(static_cast<int64_t>(utils::GetLocalTimeInMs()));
        pk.pack(rid);
        pk.pack(sid_++);
        pk.pack_map(0);
        pk.pack(static_cast<uint32_t>(kFlagLast));
        pk.pack_bin(static_cast<uint32_t>(data.Bytes().size()));
        pk.pack_bin_body(data.Bytes().data(), static_cast<uint32_t>(data.Bytes().size()));
        size_t sent = 0;
        while (sent < out.size()) {
            const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                UTILS_LOG_ERROR("kdsp") << "send of " << data.Method() << " failed";
                requests_.erase(rid);
                return nullptr;
            }
            sent += static_cast<size_t>(n);
        }
        return request;
    }

    void Cancel() {
        std::thread reader;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
            if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
            reader.swap(reader_);
        }
        if (reader.joinable() && reader.get_id() != std::this_thread::get_id()) reader.join();
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        for (auto& r : requests_) r.second->Close(kCancelled);
        requests_.clear();
    }

private:
    bool Connect() {
        int fd = -1;
        if (!socketPath_.empty()) {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            if (socketPath_.size() >= sizeof(addr.sun_path)) return false;
            std::copy(socketPath_.begin(), socketPath_.end(), addr.sun_path);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
                if (fd >= 0) ::close(fd);
                UTILS_LOG_ERROR("kdsp") << "connect to " << socketPath_ << " failed";
                return false;
            }
        } else {
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* res = nullptr;
            if (::getaddrinfo(host_.c_str(), port_.c_str(), &hints, &res) != 0 || !res) {
                UTILS_LOG_ERROR("kdsp") << "cannot resolve " << host_;
                return false;
            }
            for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
                fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
                if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
                    ::close(fd);
                    fd = -1;
                }
            }
            ::freeaddrinfo(res);
            if (fd < 0) {
                UTILS_LOG_ERROR("kdsp") << "connect to " << host_ << ":" << port_ << " failed";
                return false;
            }
        }
        fd_ = fd;
        std::weak_ptr<KdspEndpoint> weak = shared_from_this();
        reader_ = std::thread([this, fd] { ReadLoop(fd); });
        return true;
    }

    void ReadLoop(int fd) {
        msgpack::unpacker unpacker;
        for (;;) {
            unpacker.reserve_buffer(65536);
            const ssize_t n = ::recv(fd, unpacker.buffer(), unpacker.buffer_capacity(), 0);
            if (n <= 0) break;
            unpacker.buffer_consumed(static_cast<size_t>(n));
            msgpack::object_handle h;
            try {
                while (unpacker.next(h)) Dispatch(h.get());
            } catch (const std::exception& e) {
                UTILS_LOG_ERROR("kdsp") << "ParseReceivedData: " << e.what();
                break;
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& r : requests_) r.second->Close(kClosed);
        requests_.clear();
    }

    void Dispatch(const msgpack::object& msg) {
        if (msg.type != msgpack::type::ARRAY || msg.via.array.size != 7) {
            UTILS_LOG_WARNING("kdsp") << "dropped a message that is not an array of 7";
            return;
        }
        const uint32_t rid = msg.via.array.ptr[2].as<uint32_t>();
        std::shared_ptr<KdspRequest> request;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = requests_.find(rid);
            if (it == requests_.end()) {
                UTILS_LOG_WARNING("kdsp") << "Received unknown msg with rid: " << rid;
                return;
            }
            request = it->second;
        }
        request->PutMsg(msg);
    }

    std::string host_, port_, socketPath_;
    std::mutex mutex_;
    int fd_ = -1;
    bool cancelled_ = false;
    uint32_t nextRid_ = 1;
    uint32_t sid_ = 0;
    std::map<uint32_t, std::shared_ptr<KdspRequest>> requests_;
    std::thread reader_;
};

class KdspService : public Service {
public:
    std::shared_ptr<Endpoint> GetEndpoint(const utils::Url& url, size_t, boost::string_view) override {
        const std::string scheme = url.Scheme();
        std::shared_ptr<KdspEndpoint> ep;
        if (scheme == "kdsp") {
            const std::string port = url.Port();
            unsigned p = url.Port(0u);
            if (url.Host().empty() || p == 0 || p > 65535) {
                UTILS_LOG_ERROR("kdsp") << "CreateEndpoint: invalid host or port: " << utils::PrepareUrlForLogging(url.ToString());
                return nullptr;
            }
            ep = std::make_shared<KdspEndpoint>(url.Host(), port, std::string());
        } else if (scheme == "kdsp-local") {
            ep = std::make_shared<KdspEndpoint>(std::string(), std::string(), utils::UrlUnescape(url.Path()));
        } else {
            UTILS_LOG_ERROR("kdsp") << "CreateEndpoint: invalid scheme: " << scheme;
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        endpoints_.push_back(ep);
        return ep;
    }
    void Cancel() override {
        std::vector<std::shared_ptr<KdspEndpoint>> eps;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            eps.swap(endpoints_);
        }
        for (auto& e : eps) e->Cancel();
    }
    void Stop() override { Cancel(); }
    ~KdspService() override { Cancel(); }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<KdspEndpoint>> endpoints_;
};

}  // namespace

Request::Data::Data(boost::string_view method, size_t argCount) : method_(method.data(), method.size()) {
    msgpack::sbuffer buf;
    msgpack::packer<msgpack::sbuffer> pk(buf);
    pk.pack_map(2);
    pk.pack(std::string("method"));
    pk.pack(method_);
    pk.pack(std::string("args"));
    pk.pack_map(static_cast<uint32_t>(argCount));
    bytes_.assign(buf.data(), buf.size());
}

std::shared_ptr<Service> Service::Create(const boost::shared_ptr<utils::mbus::MsgBus>&) {
    return std::make_shared<KdspService>();
}

}  // namespace kdsp
