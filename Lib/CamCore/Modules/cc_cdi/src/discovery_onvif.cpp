// WS-Discovery search.
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <map>
#include <set>
#include <thread>

#include <onvif_utils/device.h>
#include <onvif_utils/discovery.h>
#include <onvif_utils/onvif_transport.h>
#include <utils/time.h>
#include <utils/url.h>

#include "cc_cdi/discovery/onvif.h"
#include "discovery_common.h"
#include "utils/thread_join.h"

ORV_LOG_DEFINE_NAMED_LOGGER(discovery_onvif, "discovery_onvif")

#undef ONVIF_LOG  // a source built in the same unit has its own
#define ONVIF_LOG(sev, op) ORV_LOG(discovery_onvif, ::orvlog::sev) << "<discovery_onvif> " << op << ": "

namespace discovery {

namespace {

const int kWsdRecvWaitMs = 1000;
const size_t kCheckThreads = 32;
const char kScopePrefix[] = "onvif://www.onvif.org/";

std::string Short(const std::string& text) { return text.size() > 256 ? text.substr(0, 256) + "..." : text; }

// The service-address checks of one search (GetSystemDateAndTime without
// credentials, only the HTTP status counts). They start as the replies come,
// on up to kCheckThreads threads, each limited to the check time or, when
// the receive phase lasts longer, to its end: an answer that comes within
// the search time the caller gave is not given up on. A thread
// with nothing to do for kIdleMs ends, so that few are left at the end.
// Finish waits, until one deadline at the latest, only for the checks whose
// outcome still decides a device, and cancels the others: silent addresses
// cost at most that time after the receive phase, and nothing when they were
// checked early enough or do not matter. A reply is read on these threads
// too (usable gives its service addresses), so the receiving thread only
// drains the socket.
class XAddrChecks {
public:
    typedef std::function<std::vector<std::string>(const std::string& sender, const std::string& reply)> Usable;
    // Status of an address still being checked or waiting for its check.
    static constexpr int kUnknown = -2;

    // The receive phase ends at receiveEnd (monotonic milliseconds).
    XAddrChecks(const std::atomic<unsigned>& cancel, int checkMs, long long receiveEnd, Usable usable)
        : cancel_(cancel), checkMs_(checkMs), receiveEnd_(receiveEnd), usable_(std::move(usable)) {}
    ~XAddrChecks() { End(); }
    // Starts checking url unless it is already known.
    void Start(const std::string& url) {
        std::lock_guard<std::mutex> g(m_);
        Add(Job{std::string(), url});
    }
    // Starts checking the service addresses that a reply names.
    void StartReply(const std::string& sender, const std::string& reply) {
        std::lock_guard<std::mutex> g(m_);
        Add(Job{sender, reply});
    }
    // Waits until every device (the service addresses of one reply, in
    // order) is decided, or deadline passes, or the search is cancelled;
    // then ends the checks. A device is decided at its first address that
    // answered 200 or 401, with no address before it still unknown, or when
    // all its addresses are known.
    void Finish(long long deadline, const std::vector<std::vector<std::string>>& devices) {
        {
            std::unique_lock<std::mutex> g(m_);
            for (;;) {
                if (cancel_ || Decided(devices)) break;
                const long long left = deadline - utils::GetMonotonicTimeInMs();
                if (left <= 0) break;
                checked_.wait_for(g, std::chrono::milliseconds(left));
            }
        }
        End();
    }
    // The HTTP status of url's check; -1 without an answer, kUnknown when it
    // was not checked to its end.
    int Status(const std::string& url) {
        std::lock_guard<std::mutex> g(m_);
        auto it = status_.find(url);
        return it == status_.end() ? kUnknown : it->second;
    }

private:
    static constexpr int kIdleMs = 250;
    // A check of text (an address) when sender is empty, else a reply to read.
    struct Job {
        std::string sender;
        std::string text;
    };
    // Under m_.
    bool Decided(const std::vector<std::vector<std::string>>& devices) const {
        for (const auto& xaddrs : devices) {
            for (const std::string& x : xaddrs) {
                auto it = status_.find(x);
                const int status = it == status_.end() ? kUnknown : it->second;
                if (status == kUnknown) return false;
                if (status == 200 || status == 401) break;
            }
        }
        return true;
    }
    // Under m_.
    void Add(Job job) {
        if (ending_) return;
        if (job.sender.empty() && !status_.emplace(job.text, kUnknown).second) return;
        pending_.push_back(std::move(job));
        if (live_ < kCheckThreads && busy_ + pending_.size() > live_) {
            try {
                threads_.Start([this] { Loop(); });
                ++live_;
            } catch (const std::exception& e) {
                // The threads that run take the job.
                ONVIF_LOG(Warning, "Run") << "no check thread started: " << e.what();
            }
        }
        wake_.notify_one();
    }
    void Loop() {
        std::unique_lock<std::mutex> g(m_);
        for (;;) {
            const bool woken =
                wake_.wait_for(g, std::chrono::milliseconds(kIdleMs), [this] { return !pending_.empty() || ending_; });
            if (!woken || ending_ || cancel_) {
                if (cancel_) pending_.clear();
                --live_;
                return;
            }
            const Job job = std::move(pending_.front());
            pending_.pop_front();
            ++busy_;
            if (!job.sender.empty()) {
                g.unlock();
                const std::vector<std::string> urls = usable_(job.sender, job.text);
                g.lock();
                for (const std::string& u : urls) Add(Job{std::string(), u});
                --busy_;
                continue;
            }
            utils::ClientCancelWrapper<utils::StreamSocketClient> client;
            running_.insert(&client);
            g.unlock();
            const int limitMs =
                static_cast<int>(std::max<long long>(checkMs_, receiveEnd_ - utils::GetMonotonicTimeInMs()));
            const int status =
                onvif_utils::SendRequest(&client, job.text, onvif_utils::request::GetSystemDateAndTime(), limitMs)
                    .second;
            g.lock();
            running_.erase(&client);
            if (!ending_) status_[job.text] = status;
            --busy_;
            checked_.notify_all();
        }
    }
    // Drops what waits, cancels the checks in progress and joins the threads
    // (the search's own thread only).
    void End() {
        {
            std::lock_guard<std::mutex> g(m_);
            ending_ = true;
            pending_.clear();
            for (auto* client : running_) client->Cancel();
        }
        wake_.notify_all();
        threads_.JoinAll();
    }

    const std::atomic<unsigned>& cancel_;
    const int checkMs_;
    const long long receiveEnd_;
    const Usable usable_;
    std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable checked_;
    std::deque<Job> pending_;
    std::map<std::string, int> status_;
    std::set<utils::ClientCancelWrapper<utils::StreamSocketClient>*> running_;
    size_t live_ = 0;
    size_t busy_ = 0;
    bool ending_ = false;
    // Last: its threads use the members above until they are joined.
    ThreadGroup threads_;
};

}  // namespace

class OnvifDiscovery::Worker {
public:
    // The receive phase ends at deadline (monotonic milliseconds).
    Worker(utils::MulticastUdpServer* endpoint, CallbackContext* collector, long long deadline, const Options& options)
        : endpoint_(endpoint), collector_(collector), deadline_(deadline), options_(options),
          messageUuid_(onvif_utils::discovery::MakeMessageUuid()) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Worker() {
        cancel_ = 1;
        Join();
    }
    void Join() {
        utils::JoinThread(thread_);
    }
    void Cancel() { cancel_ = 1; }
    bool SendRequest();

private:
    bool SendMsg(const std::string& text);
    // One reply read: its record and, when it answers this search's probe,
    // its title and the service addresses that count.
    struct Reply {
        std::string text;
        onvif_utils::discovery::DiscoveryData data;
        std::string title;
        std::vector<std::string> xaddrs;
    };
    void Run();
    std::shared_ptr<const Reply> Read(const std::string& sender, const std::string& text);
    // The service addresses of a reply to this search that count (on the
    // sender's host, at most kMaxXAddrsPerSender).
    std::vector<std::string> UsableXAddrs(const std::string& sender, const std::string& title,
                                          const onvif_utils::discovery::DiscoveryData& data, bool logDrops);
    void Process(const std::map<unsigned, std::string>& replies, XAddrChecks* checks);

    utils::MulticastUdpServer* endpoint_;
    CallbackContext* collector_;
    const long long deadline_;
    Options options_;
    std::string messageUuid_;
    std::atomic<unsigned> cancel_{0};
    // The replies read while the search runs, by sender.
    std::mutex readLock_;
    std::map<std::string, std::shared_ptr<const Reply>> read_;
    std::thread thread_;
    RateLimitedLog drops_;
};

bool OnvifDiscovery::Worker::SendMsg(const std::string& text) {
    for (int i = 0; i < 5; ++i) {
        if (!endpoint_->Send(text.data(), text.size())) {
            ONVIF_LOG(Error, "SendMsg") << "Failed to send multicast udp request";
            return false;
        }
    }
    return true;
}

bool OnvifDiscovery::Worker::SendRequest() {
    utils::NetworkInterfaceList interfaces = utils::GetNetworkMulticastInterfaces();
    if (interfaces.empty()) interfaces.emplace_back(std::string(), std::string());
    const std::string probe = onvif_utils::discovery::request::OnvifDiscoveryRequest(messageUuid_).envelope;
    int sent = 0;
    for (const auto& itf : interfaces) {
        ONVIF_LOG(Debug, "SendRequest") << "set interface: " << itf.first << ", addr: " << itf.second;
        if (!endpoint_->SetMulticastInterface(itf.second)) {
            ONVIF_LOG(Error, "SendRequest") << "failed set interface:" << itf.first << ", addr: " << itf.second;
            continue;
        }
        if (SendMsg(probe))
            ++sent;
        else
            ONVIF_LOG(Error, "SendRequest") << "failed send message to interface:" << itf.first
                                            << ", addr: " << itf.second;
    }
    if (!sent) throw std::runtime_error("Failed to send multicast udp request");
    return true;
}

std::shared_ptr<const OnvifDiscovery::Worker::Reply> OnvifDiscovery::Worker::Read(const std::string& sender,
                                                                                 const std::string& text) {
    auto reply = std::make_shared<Reply>();
    reply->text = text;
    reply->data = onvif_utils::discovery::parser::OnvifDiscoveryResponse(text);
    if (reply->data.relatesTo == messageUuid_) {
        reply->title = TitleFromScopes(reply->data.scopes);
        reply->xaddrs = UsableXAddrs(sender, reply->title, reply->data, true);
    }
    return reply;
}

void OnvifDiscovery::Worker::Run() {
    std::map<unsigned, std::string> replies;
    XAddrChecks checks(cancel_, options_.checkDeadlineMs, deadline_,
                       [this](const std::string& sender, const std::string& text) {
                           std::shared_ptr<const Reply> reply = Read(sender, text);
                           std::lock_guard<std::mutex> g(readLock_);
                           read_[sender] = reply;
                           return reply->xaddrs;
                       });
    std::vector<char> buffer(8192);
    ReceivePhase phase(endpoint_, deadline_, kWsdRecvWaitMs);
    while (!phase.Over() && !cancel_) {
        size_t received = 0;
        unsigned from = 0;
        if (!phase.Recv(buffer.data(), buffer.size(), &received, &from)) continue;
        // Only answers naming this search's probe take one of the places.
        if (std::search(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(received), messageUuid_.begin(),
                        messageUuid_.end()) == buffer.begin() + static_cast<std::ptrdiff_t>(received)) {
            if (drops_.Allow())
                ONVIF_LOG(Warning, "Run") << "reply from " << DottedAddress(from) << " dropped: not an answer to our probe";
            continue;
        }
        auto it = replies.find(from);
        if (it == replies.end() && replies.size() >= kMaxSenders) {
            if (drops_.Allow())
                ONVIF_LOG(Warning, "Run") << "reply from " << DottedAddress(from) << " dropped: too many senders";
            continue;
        }
        const bool first = it == replies.end();
        std::string& text = replies[from];
        text.assign(buffer.data(), received);
        // A sender's first reply has its service addresses checked while the
        // search goes on; what a later one names is checked at the end.
        if (first) checks.StartReply(DottedAddress(from), text);
    }
    if (replies.empty()) return;
    Process(replies, &checks);
}

std::vector<std::string> OnvifDiscovery::Worker::UsableXAddrs(const std::string& sender, const std::string& title,
                                                              const onvif_utils::discovery::DiscoveryData& data,
                                                              bool logDrops) {
    std::vector<std::string> usable;
    for (const std::string& x : data.xaddrs) {
        if (usable.size() >= kMaxXAddrsPerSender) break;
        BasicDevice probe;
        std::string error;
        if (!MakeDevice(x, sender, title, &probe, &error)) {
            if (logDrops && drops_.Allow()) ONVIF_LOG(Warning, "Run") << "reply from " << sender << ": " << error;
            continue;
        }
        usable.push_back(x);
    }
    return usable;
}

void OnvifDiscovery::Worker::Process(const std::map<unsigned, std::string>& replies, XAddrChecks* checks) {
    struct Candidate {
        std::string sender;
        std::shared_ptr<const Reply> reply;
    };
    std::vector<Candidate> candidates;
    std::vector<std::vector<std::string>> devices;
    for (const auto& kv : replies) {
        if (cancel_) {
            ONVIF_LOG(Debug, "Run") << "Recv is canceled";
            return;
        }
        Candidate c;
        c.sender = DottedAddress(kv.first);
        {
            // Read already unless a later reply of the sender said otherwise.
            std::lock_guard<std::mutex> g(readLock_);
            auto it = read_.find(c.sender);
            if (it != read_.end() && it->second->text == kv.second) c.reply = it->second;
        }
        if (!c.reply) c.reply = Read(c.sender, kv.second);
        const onvif_utils::discovery::DiscoveryData& data = c.reply->data;
        if (data.relatesTo != messageUuid_ || data.xaddrs.empty()) {
            if (!data.relatesTo.empty() && data.relatesTo != messageUuid_ && drops_.Allow())
                ONVIF_LOG(Warning, "Run") << "reply from " << c.sender << " dropped: relates to another probe";
            continue;
        }
        for (const std::string& x : c.reply->xaddrs) checks->Start(x);  // a later reply may name new ones
        devices.push_back(c.reply->xaddrs);
        candidates.push_back(std::move(c));
    }
    // What still decides a device has one deadline in all.
    checks->Finish(utils::GetMonotonicTimeInMs() + options_.checkDeadlineMs, devices);
    for (Candidate& c : candidates) {
        if (cancel_) {
            ONVIF_LOG(Debug, "Run") << "Recv is canceled";
            return;
        }
        const Reply& reply = *c.reply;
        bool added = false;
        for (size_t j = 0; j < reply.xaddrs.size() && !added; ++j) {
            const int status = checks->Status(reply.xaddrs[j]);
            if (status != 200 && status != 401) {
                ONVIF_LOG(Warning, "Run") << "ONVIF not supported: " << Short(reply.xaddrs[j]);
                continue;
            }
            BasicDevice d;
            std::string error;
            if (MakeDevice(reply.xaddrs[j], c.sender, reply.title, &d, &error)) {
                collector_->addDevice(d);
                added = true;
            }
        }
        if (added) continue;
        const onvif_utils::discovery::DiscoveryData& data = reply.data;
        std::string text = "Invalid discovered device: \nuuid: " + Short(data.address) +
                           "\nrealatesTo: " + data.relatesTo + "\ntypes: \n\t";
        for (const auto& t : data.types) text += Short(t.name) + " ";
        text += "\nscopes: \n";
        for (size_t i = 0; i < data.scopes.size() && i < 8; ++i) text += "\t" + Short(data.scopes[i]) + "\n";
        text += "addrs: \n";
        for (size_t i = 0; i < data.xaddrs.size() && i < 4; ++i) text += "\t" + Short(data.xaddrs[i]) + "\n";
        ONVIF_LOG(Info, "Run") << text;
    }
}

std::string OnvifDiscovery::TitleFromScopes(const std::vector<std::string>& scopes) {
    std::string name, hardware;
    for (const std::string& scope : scopes) {
        const size_t at = scope.find(kScopePrefix);
        if (at == std::string::npos) continue;
        const std::string rest = scope.substr(at + sizeof kScopePrefix - 1);
        const size_t slash = rest.find('/');
        if (slash == std::string::npos || slash == 0 || slash + 1 >= rest.size()) continue;
        const std::string key = utils::UrlUnescape(rest.substr(0, slash));
        const std::string value = utils::UrlUnescape(rest.substr(slash + 1));
        if (key == "name") name = value;
        else if (key == "hardware") hardware = value;
    }
    const std::string title = !name.empty() && !hardware.empty() ? name + " - " + hardware : name + hardware;
    return title.size() > 256 ? title.substr(0, 256) : title;
}

bool OnvifDiscovery::MakeDevice(const std::string& xaddr, const std::string& sender, const std::string& title,
                                BasicDevice* out, std::string* error) {
    utils::Url url;
    if (!url.Parse(xaddr, true)) {
        *error = "Couldn't parse: " + Short(xaddr);
        return false;
    }
    if (url.IsIPv6()) {
        *error = "Ignore IPv6: " + Short(xaddr);
        return false;
    }
    const std::string scheme = url.Scheme();
    if ((scheme != "http" && scheme != "https") || url.Host() != sender) {
        *error = "service address not on the sender's host: " + Short(xaddr);
        return false;
    }
    const bool https = scheme == "https";
    const unsigned defaultPort = https ? 443 : 80;
    const unsigned port = url.Port(defaultPort);
    BasicDevice d;
    d.discovery.push_back("OnvifDiscovery");
    d.deviceType = title;
    d.ipAddr = sender;
    d.deviceName = title;
    d.presentation = utils::BuildUrl(scheme, "", sender, port == defaultPort ? "" : std::to_string(port), "/", "", "");
    d.httpPort = static_cast<int32_t>(port);
    d.useHttps = https;
    d.manuf = "<ONVIF>";
    d.modelDesc = "ONVIF device";
    d.location = Short(xaddr);
    d.type = BasicDevice::Unknown;
    *out = d;
    return true;
}

OnvifDiscovery::OnvifDiscovery() : OnvifDiscovery(Options()) {}
OnvifDiscovery::OnvifDiscovery(const Options& options) : options_(options) {}
OnvifDiscovery::~OnvifDiscovery() { worker_.reset(); }

std::string OnvifDiscovery::Name() const { return "OnvifDiscovery"; }
bool OnvifDiscovery::InitLibrary() { return true; }
void OnvifDiscovery::FinishLibrary() {
    std::unique_ptr<Worker> w;
    {
        std::lock_guard<std::mutex> g(workerLock_);
        w.swap(worker_);
    }
}

void OnvifDiscovery::Search(unsigned timeoutMs) {
    // The search time counts from here: the socket keeps the replies that
    // come before the worker thread runs, so nothing waits for it to start,
    // and the search ends when the caller expects it to.
    const long long deadline = utils::GetMonotonicTimeInMs() + timeoutMs;
    std::unique_ptr<Worker> created;
    try {
        {
            // The running search keeps the socket: it is not opened again under it.
            std::lock_guard<std::mutex> g(workerLock_);
            if (worker_) {
                ONVIF_LOG(Error, "Search") << "Search failed: worker already in progress";
                return;
            }
        }
        ONVIF_LOG(Info, "Search") << "Searching for all devices...";
        if (!serverReady_) {
            if (!endpoint_.Init(options_.group.c_str(), options_.port, "*", kWsdRecvWaitMs, false)) {
                ONVIF_LOG(Error, "Search") << "Search failed: init server failed";
                return;
            }
            serverReady_ = true;
            ONVIF_LOG(Debug, "Search") << "server is inited";
        }
        context.prepareForWaiting();
        created.reset(new Worker(&endpoint_, &context, deadline, options_));
        created->SendRequest();
        std::lock_guard<std::mutex> g(workerLock_);
        worker_ = std::move(created);
    } catch (const std::exception& e) {
        ONVIF_LOG(Error, "Search") << "Search failed: " << e.what();
        serverReady_ = false;
        created.reset();
    }
}

void OnvifDiscovery::Cancel() {
    std::lock_guard<std::mutex> g(workerLock_);
    if (worker_) worker_->Cancel();
}

void OnvifDiscovery::WaitForFinished() {
    ONVIF_LOG(Info, "WaitForFinished") << "Waiting...";
    Worker* w = nullptr;
    {
        std::lock_guard<std::mutex> g(workerLock_);
        w = worker_.get();
    }
    if (w) {
        w->Join();
        std::lock_guard<std::mutex> g(workerLock_);
        worker_.reset();
    }
    ONVIF_LOG(Info, "WaitForFinished") << "Waiting finished;";
    ONVIF_LOG(Info, "WaitForFinished") << context.cacheSize() << " device(s) found";
}

}  // namespace discovery
