// ReplyChannel: the way from a background thread back to the thread of a
// QObject (the context). Post(f) from any thread queues f, and f runs on
// the context's thread, in the order posted; once the context is destroyed
// or Close() was called, what waits and what is posted later is dropped
// without running (destroyed on the thread that drops it).
//
// The functions wait in the channel under its own mutex, and Qt's queue
// carries only a call without arguments that tells the context's side to
// take the oldest one: a functor or arguments carried by Qt's queue would
// be handed over only through Qt's own locks, which the thread checker
// cannot see.
//
// Open() and Close() on the context's thread; Post from any thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

class ReplyChannel {
public:
    static std::shared_ptr<ReplyChannel> Open(QObject* context);
    ~ReplyChannel();
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;

    // False, with f dropped, once the channel is closed.
    bool Post(std::function<void()> f);
    void Close();
    bool IsOpen() const;

    class Relay;

private:
    ReplyChannel() = default;
    friend class Relay;
    // The relay's end: it takes the oldest function (false when none).
    bool Take(std::function<void()>* f);
    void Detach();

    mutable std::mutex lock_;
    Relay* relay_ = nullptr;  // a child of the context; null once closed
    std::deque<std::function<void()>> posted_;
};
