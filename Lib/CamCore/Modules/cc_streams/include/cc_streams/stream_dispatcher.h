// New-frame signalling of the stream buffers. A buffer (a StreamDispatcher)
// queues one shared, payload-less "frame.new.<kind>" message into its own
// group of the context "FrameDispatcherCtx" on the private frame-dispatch
// bus, only while some reader is registered; that context's single thread
// runs the readers' one-shot callbacks. A reader (a StreamDispatcherClient)
// registers, then sleeps on its event until a frame, WakeUp or Cancel.
//
// Locks: dispatch lock (a whole delivery, RemoveClient) before client lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <utils/manual_reset_event.h>
#include <utils/mbus/msgbus.h>
#include <utils/mbus/params.h>
#include <utils/mbus/sbs_id.h>
#include <utils/mutex.h>

namespace cc_stream {

class StreamDispatcher {
public:
    static const char* const kDispatcherContext;  // "FrameDispatcherCtx"
    using Callback = boost::function<utils::mbus::HandlerResult(const boost::shared_ptr<utils::mbus::Msg>&)>;

    StreamDispatcher(const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher, const std::string& name,
                     const std::vector<std::string>& kinds);
    virtual ~StreamDispatcher();
    StreamDispatcher(const StreamDispatcher&) = delete;
    StreamDispatcher& operator=(const StreamDispatcher&) = delete;

    boost::shared_ptr<utils::mbus::MsgBus> GetEventDispatcher() const { return dispatcher_; }
    const std::string& GetDispatcherName() const { return name_; }

    void Post(const std::string& kind);
    void AddClient(void* key, const Callback& fn);
    // Returns once the key's callback is neither pending nor running.
    void RemoveClient(void* key);
    utils::mbus::HandlerResult OnNewFrame(const boost::shared_ptr<utils::mbus::Msg>& msg);

private:
    std::string name_;
    boost::shared_ptr<utils::mbus::MsgBus> dispatcher_;
    utils::mbus::SbsId subscription_;
    std::map<std::string, boost::shared_ptr<utils::mbus::Msg>> events_;
    // The address of every post, built once: a post builds no strings.
    utils::mbus::MsgParams postParams_;
    utils::ThreadMutex clientLock_;
    utils::ThreadMutex dispatchLock_;
    std::map<void*, Callback> clients_;
    // Entries of delivered registrations, kept for the next AddClient calls
    // (guarded by the client lock): a reader that registers before every wait
    // allocates nothing once warmed up.
    std::vector<std::map<void*, Callback>::node_type> spare_;
};

class StreamDispatcherClient;

// Lets another object wake a client for as long as the client lives, without
// owning it (a worker wakes the readers that hold it when it fails).
class ClientWakeLink {
public:
    explicit ClientWakeLink(StreamDispatcherClient* client) : client_(client) {}
    void Wake();
    void Detach();

private:
    std::mutex lock_;
    StreamDispatcherClient* client_;
};

class StreamDispatcherClient {
public:
    explicit StreamDispatcherClient(std::shared_ptr<StreamDispatcher> dispatcher);
    virtual ~StreamDispatcherClient();
    StreamDispatcherClient(const StreamDispatcherClient&) = delete;
    StreamDispatcherClient& operator=(const StreamDispatcherClient&) = delete;

    virtual void SubscribeOnNewFrame();
    virtual void OnCancelled() {}
    bool WaitFor(unsigned ms);
    void WakeUp();
    void Cancel();
    utils::mbus::HandlerResult OnNewFrame(const boost::shared_ptr<utils::mbus::Msg>& msg);
    const std::shared_ptr<ClientWakeLink>& GetWakeLink() const { return wakeLink_; }

protected:
    utils::ManualResetEvent event_;
    std::shared_ptr<ClientWakeLink> wakeLink_;
    std::shared_ptr<StreamDispatcher> dispatcher_;
};

}  // namespace cc_stream
