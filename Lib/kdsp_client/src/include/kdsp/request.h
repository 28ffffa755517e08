// A request: one exchange with the peer, made by Endpoint::CreateRequest.
// The client sends data units (the first names the method and its arguments)
// and receives a stream of responses, with a credit window in each direction.
//
// Threading: Send, Recv, SendAck and Cancel may be called from any thread,
// the callback included. The callback runs on the service's I/O thread with
// the request's callback lock held, so inside it use time-out 0. Cancel from
// another thread waits for a running callback; after Cancel returns the
// callback never runs again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/utility/string_view.hpp>
#include <msgpack.hpp>

#include "kdsp/response.h"
#include "kdsp/types.h"

namespace kdsp {

class Request : public boost::enable_shared_from_this<Request> {
public:
    typedef boost::function<void(Request&)> Callback;

    // One unit of data to send: msgpack bytes, plus flags (final, error,
    // reset) and an optional status. Move-only; moving empties the source.
    class Data {
    public:
        using Buffer = std::vector<char>;
        struct Writer {
            Buffer* buf;
            void write(const char* p, size_t n) { buf->insert(buf->end(), p, p + n); }
        };
        using Packer = msgpack::packer<Writer>;

        Data() : writer_{&buf_}, packer_(writer_) {}
        // No bytes, final; an error when code is non-zero.
        Data(int code, const std::string& text);
        // {"method": method, "args": {<argCount entries follow>}}, final. The
        // caller packs exactly argCount key/value pairs with GetPacker().
        Data(boost::string_view method, size_t argCount);
        Data(Data&& o) noexcept : writer_{&buf_}, packer_(writer_) { Take(o); }
        Data& operator=(Data&& o) noexcept {
            if (this != &o) Take(o);
            return *this;
        }
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;

        Packer& GetPacker() { return packer_; }
        uint64_t GetSize() const { return buf_.size(); }
        bool IsEmpty() const { return buf_.empty(); }
        const Buffer& GetBuffer() const { return buf_; }
        Buffer& GetBuffer() { return buf_; }
        boost::asio::const_buffer AsAsioBuffer() const {
            return buf_.empty() ? boost::asio::const_buffer() : boost::asio::buffer(buf_.data(), buf_.size());
        }
        void AddReset() { flags_ |= kFlagReset; }
        // More units of this request follow.
        void MarkAsFragment() { flags_ &= ~uint32_t(kFlagLast); }
        const boost::optional<int32_t>& GetError() const { return error_; }
        const std::string& GetErrorDescr() const { return text_; }
        uint32_t GetFlags() const { return flags_; }
        void Clear(Data&& o) { Take(o); }

    private:
        void Take(Data& o) {
            error_ = o.error_;
            flags_ = o.flags_;
            text_.swap(o.text_);
            buf_.swap(o.buf_);
            o.error_ = boost::none;
            o.flags_ = 0;
            o.text_.clear();
            o.buf_.clear();
        }

        boost::optional<int32_t> error_;
        uint32_t flags_ = 0;
        std::string text_;
        Buffer buf_;
        Writer writer_;
        Packer packer_;
    };

    virtual ~Request() = default;
    // Queues a further unit (the first must have been MarkAsFragment'ed);
    // timeoutMs 0 never waits, < 0 waits without limit for queue room.
    virtual Error Send(Data&& data, int timeoutMs) = 0;
    // Returns the credits of every response taken so far in one ack.
    virtual Error SendAck() = 0;
    // Takes the next response: Ok; NoData when none came within timeoutMs
    // (0: no wait, < 0: no limit); otherwise how the stream ended (Closed
    // for a normal end). takeAck returns the response's credits at once.
    virtual Error Recv(Response& response, bool takeAck, int timeoutMs) = 0;
    virtual void Cancel() = 0;
    virtual uint64_t GetId() const = 0;
    virtual boost::string_view GetMethod() const = 0;
    // method + "[" + id + "]"
    virtual const std::string& GetLogTag() const = 0;
};

}  // namespace kdsp
