// The two halves of a request and the request object that joins them.
//
// SendCtx: the units to send, cut into slices under the peer's window, and
// the system fields of the next message. RecvCtx: received slices joined into
// responses, held within the receive window. Each half guards itself with its
// own lock; KdspRequest never holds both, and runs the callback only after
// releasing them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/weak_ptr.hpp>

#include "kdsp/endpoint.h"
#include "kdsp/request.h"
#include "kdsp/window.h"

namespace kdsp {
namespace detail {

using Buffers = std::vector<boost::asio::const_buffer>;

class SendCtx {
public:
    struct SysData {
        boost::optional<int32_t> finalStatus;
        std::string message;
        uint64_t ack = 0;
        Window window;
        uint32_t flags = 0;
        void Clear() {
            ack = 0;
            window = Window();
            flags = 0;
        }
        bool NeedToIncludeError() const { return (flags & kFlagLast) && finalStatus && *finalStatus != 0; }
    };

    SendCtx(unsigned long maxPayload, Window window);

    void Setup(Window w) { sendWindow_ = w; }
    Error PutData(Request::Data&& data, int timeoutMs, bool& resume);
    Error GetMsg(uint64_t rid, uint64_t sid, const std::string& logTag, Buffers& out);
    Error OnSystemMsg(const msgpack::object& msg, const msgpack::object& sys, const std::string& logTag,
                      bool& resume);
    bool Ack(unsigned long n);
    void Stop();
    unsigned long GetMaxPayloadSize() const;
    bool IsReadClosed() const;
    bool IsStopped() const;

    static const size_t kCapacity = 256;

private:
    struct Slice {
        const char* ptr = nullptr;
        size_t len = 0;
    };
    Slice GetNextDataSlice();
    void MakeHeader(uint64_t rid, uint64_t sid, size_t len);
    void PackSystemField();
    void StopUnsafe(bool drop);
    bool DataWaiting() const { return !queue_.empty() || offset_ < current_.GetSize(); }

    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::deque<Request::Data> queue_;
    bool readOpen_ = true, writeOpen_ = true;
    Request::Data header_;
    Request::Data current_;
    uint64_t offset_ = 0;
    Window sendWindow_;
    bool stopped_ = false;
    SysData sys_;
    uint64_t maxPayload_;
};

class RecvCtx {
public:
    explicit RecvCtx(Window window) : window_(window) {}

    Error PutMsg(const msgpack::object& msg, const msgpack::object& sys, const std::string& logTag);
    Error GetData(Response& out, bool takeAck, int timeoutMs, unsigned long& ack);
    unsigned long TakeAck();
    void Stop();
    void CloseWrite(bool dropQueued, Error code);
    bool IsDataFinished() const;
    bool IsWriteClosed() const;

    static const size_t kCapacity = 256;

private:
    Response PutNextDataSlice(const msgpack::object& payload, uint32_t flags, Error& failure);
    void CloseWriteUnsafe(bool dropQueued, Error code);

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Response> queue_;
    bool readOpen_ = true, writeOpen_ = true;
    std::vector<char> reassembly_;
    uint64_t lastUnitBytes_ = 0;
    Window window_;
    uint64_t pendingAck_ = 0;
    Error status_ = Closed;
    bool dataFinished_ = false;
};

class CancellableCb {
public:
    explicit CancellableCb(const boost::function<void(Request&)>& cb) : cb_(cb) {}
    void Run(Request& request, bool last, const std::string& logTag);
    void Cancel();
    bool IsCancelled() const { return cancelled_.load(); }

private:
    boost::function<void(Request&)> cb_;
    std::atomic<bool> cancelled_{false};
    std::recursive_mutex mutex_;
};

class KdspRequest : public Request {
public:
    KdspRequest(Data&& data, uint64_t id, const boost::function<void(Request&)>& callback, Priority priority,
                unsigned int flags, const boost::weak_ptr<Endpoint>& endpoint, unsigned long mtu, Window window);

    Error Send(Data&& data, int timeoutMs) override;
    Error SendAck() override;
    Error Recv(Response& response, bool takeAck, int timeoutMs) override;
    void Cancel() override;
    uint64_t GetId() const override { return id_; }
    boost::string_view GetMethod() const override { return method_; }
    const std::string& GetLogTag() const override { return logTag_; }

    // Endpoint side.
    void Setup(Window w);
    Error GetMsg(uint64_t sid, Buffers& out) { return send_.GetMsg(id_, sid, logTag_, out); }
    void PutMsg(const msgpack::object_handle& msg);
    void Close(Error code);
    void Terminate(Error code, const std::string& text);
    // A message of this request could not be handled: the stream ends with
    // Failed, the peer gets a reset, the callback runs a last time.
    void Fail(const std::string& why);
    void ResumeSending();
    void RunCb(bool last) { cb_.Run(*this, last, logTag_); }
    Error SendAck(unsigned long n);

    bool IsClosed() const { return send_.IsReadClosed() && recv_.IsWriteClosed(); }
    bool IsOneShot() const { return flags_ & OneShot; }
    bool IsSetupRequired() const { return flags_ & SetupRequired; }
    bool IsSessional() const { return flags_ & Sessional; }
    bool IsCancelled() const { return cancelled_.load(); }
    Priority GetPriority() const { return priority_; }

    static boost::string_view ExtractMethod(const Data& data);

private:
    CancellableCb cb_;
    SendCtx send_;
    RecvCtx recv_;
    boost::weak_ptr<Endpoint> endpoint_;
    std::atomic<bool> cancelled_{false};
    std::atomic<uint32_t> flags_;
    uint64_t id_;
    std::string method_;
    Priority priority_;
    std::string logTag_;
};

// Reads the flags of a message (element 5); a type error for anything that
// is not a 32-bit unsigned value.
uint32_t MsgFlags(const msgpack::object& msg);
// The system map of a message (element 4), or an empty map.
const msgpack::object& SysMap(const msgpack::object& msg);
// Finds a string key in a map; null when absent.
const msgpack::object* FindKey(const msgpack::object& map, const char* key, size_t len);

}  // namespace detail
}  // namespace kdsp
