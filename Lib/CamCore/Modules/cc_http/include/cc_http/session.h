// Sessions of the embedded server as request handlers and the WebSocket
// command transport see them.
//
// Threads: every session runs on the server's one I/O thread. Send,
// SendHeader, SendChunk, PostTask and WebSocketSession::Send may be called
// from any thread; they only post work there (TrySendChunksNow writes on
// the caller's thread). GetRequest and Shutdown are for
// the I/O thread (elsewhere, go through PostTask). A write whose session has
// ended completes with an error instead of writing. Writes are queued in
// order; a streaming caller still waits for each completion before the next
// chunk, because the chunk bytes are not copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cc_http/http_types.h"

namespace http_backend {

class ReleaseQueue;

// What a session holds for the request it serves (or the consumer of a
// WebSocket). Taken off by the listener, told OnCancelled on the I/O thread and
// destroyed on the listener's release thread.
class Handler {
public:
    virtual ~Handler() = default;
    virtual void OnCancelled() {}
    // A restart of the server in this process is coming (I/O thread): a
    // handler whose response can go on over the next server stops writing
    // and returns true; once its last write has completed it calls done
    // (any thread, once) with what its successor needs to go on, which that
    // one finds in HttpSession::Resumed. False: the response ends here.
    virtual bool Suspend(std::function<void(std::shared_ptr<void>)> done) {
        (void)done;
        return false;
    }
};

// One of a client's places for a command waiting on its answer (a client,
// by address, has at most half of the connection limit of them, over HTTP
// and WebSocket together; the server counts its connections the same way,
// a quarter of the limit each).
// The place is given back when this goes, on any thread; it outlives the
// server's sessions safely.
class CommandPlace {
public:
    virtual ~CommandPlace() = default;
};

class SessionBase : public std::enable_shared_from_this<SessionBase> {
public:
    virtual ~SessionBase() = default;
    // Ends the connection gracefully (I/O thread).
    virtual void Shutdown() = 0;
    // Closes the socket; pending operations end. HTTP sessions: at once, on
    // the I/O thread. WebSocket sessions: any thread (posted).
    virtual void Close() = 0;
    // A keep-alive connection waiting for its next request, with nothing of
    // it read yet and nothing left to write: true with the time it began to
    // wait. Anything mid-request or mid-response: false (I/O thread).
    virtual bool IdleSince(std::chrono::steady_clock::time_point* since) const {
        (void)since;
        return false;
    }
    // The connection serves nobody: its last answer written, it waits for
    // its client to close, or, its requests refused, it waits idle (I/O
    // thread).
    virtual bool Closing() const { return false; }
    // Accepted, and not a byte of a request come yet, read or waiting in the
    // socket (I/O thread).
    virtual bool Silent() const { return false; }
    // A request's head part way in, with nothing else under way: true with
    // the time its header time began (the accept for a connection's first
    // request, its first byte for a later one) (I/O thread).
    virtual bool HeadSince(std::chrono::steady_clock::time_point* since) const {
        (void)since;
        return false;
    }
    // Ends an idle, closing or silent connection at once, unregistering it
    // (I/O thread).
    virtual void CloseIdle() {}
    // A restart in the process is coming and the server stops (I/O thread):
    // true when the connection goes on over the next server (its handler
    // suspended its response), and is not to be shut down.
    virtual bool KeepForRestart() { return false; }

    std::shared_ptr<Handler> handler;
    std::uint64_t id = 0;
};

class HttpSession : public SessionBase {
public:
    virtual const Request& GetRequest() const = 0;
    virtual void Send(const ResponsePtr& response, WriteCallback completion) = 0;
    virtual void SendHeader(const ResponsePtr& response, WriteCallback completion) = 0;
    // data null: the last chunk. The bytes stay valid until completion has run.
    virtual void SendChunk(const ResponsePtr& response, const void* data, std::size_t size,
                           WriteCallback completion) = 0;
    // Whole chunks of the chunked body begun by SendHeader, framing included
    // ("<hex size>\r\n<data>\r\n" each, never the last chunk), in one write:
    // the byte ranges are written in order without being copied. The ranges
    // and the bytes stay valid until completion has run.
    struct Bytes {
        const void* data;
        std::size_t size;
    };
    virtual void SendChunks(const ResponsePtr& response, const std::vector<Bytes>& ranges,
                            WriteCallback completion) = 0;
    // SendHeader, then SendChunks of ranges, as one write: a streamed body's
    // first chunks go out with its header. completion runs once both are
    // written; the ranges stay valid until then.
    virtual void SendHeaderAndChunks(const ResponsePtr& response, const std::vector<Bytes>& ranges,
                                     WriteCallback completion) {
        SendHeader(response, {});
        SendChunks(response, ranges, std::move(completion));
    }
    // The same chunks written at once on the calling thread (any thread),
    // without blocking and without a post to the I/O thread: only on a plain
    // connection whose chunked body has begun and that has no write queued
    // or in flight. Returns the bytes the socket took, the rest being the
    // caller's to hand to SendChunks (0 also when the socket failed: the
    // asynchronous write reports it), or -1 when this session cannot write
    // this way now, with nothing written.
    virtual long TrySendChunksNow(const std::vector<Bytes>& ranges) {
        (void)ranges;
        return -1;
    }
    // The socket TrySendChunksNow would write now, held open for the caller
    // until EndDirectSend; -1 when this session cannot write that way now
    // (then EndDirectSend is not called). For TrySendChunksNowMany.
    virtual int BeginDirectSend() { return -1; }
    virtual void EndDirectSend() {}
    virtual void PostTask(std::function<void()> task) = 0;

    virtual const std::string& GetName() const = 0;
    // The client's address ("127.0.0.1"), what its shares are counted by;
    // empty when unknown (I/O thread, or a handler's request call).
    virtual const std::string& Client() {
        static const std::string none;
        return none;
    }
    // Where a handler's last reference goes when a thread other than the
    // listener's would drop it; expired once the listener is gone.
    virtual std::weak_ptr<ReleaseQueue> GetReleaseQueue() const = 0;
    // A restart of the server in this process is coming, and this
    // connection can go on over it (KeepForRestart; any thread).
    virtual bool RestartComing() const { return false; }
    // A connection kept over a restart: what the handler of the previous
    // server left for this one (Handler::Suspend), whose response has begun
    // (its header and part of its chunked body are written); null for a
    // request read by this server. An answer that cannot go on ends the body
    // with its last chunk instead.
    virtual std::shared_ptr<void> Resumed() const { return nullptr; }
};

// One write of TrySendChunksNowMany: the session, its chunks, and what the
// socket took, as TrySendChunksNow returns it.
struct DirectSend {
    HttpSession* session = nullptr;
    const std::vector<HttpSession::Bytes>* ranges = nullptr;
    long sent = -1;
};

// TrySendChunksNow for many sessions at once (the viewers of one frame): one
// io_uring submission for all their sockets where the kernel allows it, a
// write per socket otherwise. Fills each one's sent.
void TrySendChunksNowMany(std::vector<DirectSend>& sends);

class WebSocketSession : public SessionBase {
public:
    // Each whole incoming message (text or binary), on the I/O thread; empty: dropped.
    std::function<void(const std::uint8_t* data, std::size_t size)> onMessage;
    // The largest message taken; set by the connection handler. A bigger one
    // ends the session (close code 1009) as soon as a frame header announces
    // it, before its bytes are read. 0: 1 MiB.
    std::size_t maxMessageBytes = 0;

    // One binary message; data stays valid until completion has run.
    virtual void Send(const void* data, std::size_t size, WriteCallback completion) = 0;
    virtual const std::string& GetName() const = 0;
    // A place for one command of this connection's client, as a command post
    // over HTTP takes one; null when the client holds all of its places.
    // Any thread, while the session lives.
    virtual std::unique_ptr<CommandPlace> TakeCommandPlace() = 0;
    // The reason a command is refused when no place is left, with what to
    // raise.
    virtual std::string CommandRefusal() const { return "Too many pending commands from this client."; }
};

}  // namespace http_backend
