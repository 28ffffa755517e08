// WS-Discovery search.
#include <arpa/inet.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <map>
#include <thread>

#include <onvif_utils/device.h>
#include <onvif_utils/discovery.h>
#include <onvif_utils/onvif_transport.h>
#include <utils/time.h>
#include <utils/url.h>

#include "cc_cdi/discovery/onvif.h"
#include "discovery_common.h"

ORV_LOG_DEFINE_NAMED_LOGGER(discovery_onvif, "discovery_onvif")

#define ONVIF_LOG(sev, op) ORV_LOG(discovery_onvif, ::orvlog::sev) << "<discovery_onvif> " << op << ": "

namespace discovery {

namespace {

const int kWsdRecvWaitMs = 1000;
const size_t kCheckThreads = 32;
const char kScopePrefix[] = "onvif://www.onvif.org/";

std::string Short(const std::string& text) { return text.size() > 256 ? text.substr(0, 256) + "..." : text; }

// The service-address checks of one search (GetSystemDateAndTime without
// credentials, only the HTTP status counts). They start as the replies come,
// on up to kCheckThreads threads, each limited to the check time; Finish
// bounds what is still running or waiting by one deadline, so silent
// addresses cost at most that time after the receive phase, and nothing when
// they answered early enough. A reply is read on these threads too (usable
// gives its service addresses), so the receiving thread only drains the
// socket.
class XAddrChecks {
public:
    typedef std::function<std::vector<std::string>(const std::string& sender, const std::string& reply)> Usable;
    XAddrChecks(const std::atomic<unsigned>& cancel, int checkMs, Usable usable)
        : cancel_(cancel), checkMs_(checkMs), usable_(std::move(usable)) {}
    ~XAddrChecks() {
        {
            std::lock_guard<std::mutex> g(m_);
            finalDeadline_ = 0;
            finishing_ = true;
            pending_.clear();
        }
        wake_.notify_all();
        JoinAll();
    }
    // Starts checking url unless it is already known.
    void Start(const std::string& url) {
        {
            std::lock_guard<std::mutex> g(m_);
            Add(Job{std::string(), url});
        }
        wake_.notify_one();
    }
    // Starts checking the service addresses that a reply names.
    void StartReply(const std::string& sender, const std::string& reply) {
        {
            std::lock_guard<std::mutex> g(m_);
            Add(Job{sender, reply});
        }
        wake_.notify_one();
    }
    // Lets the checks run until deadline at the latest, then ends them.
    void Finish(long long deadline) {
        {
            std::lock_guard<std::mutex> g(m_);
            finalDeadline_ = deadline;
            finishing_ = true;
        }
        wake_.notify_all();
        JoinAll();
    }
    // The HTTP status of url's check; -1 without an answer.
    int Status(const std::string& url) {
        std::lock_guard<std::mutex> g(m_);
        auto it = status_.find(url);
        return it == status_.end() ? -1 : it->second;
    }

private:
    // A check of text (an address) when sender is empty, else a reply to read.
    struct Job {
        std::string sender;
        std::string text;
    };
    // Under m_.
    void Add(Job job) {
        if (job.sender.empty() && !status_.emplace(job.text, -1).second) return;
        pending_.push_back(std::move(job));
        if (threads_.size() < kCheckThreads && busy_ + pending_.size() > threads_.size())
            threads_.emplace_back([this] { Loop(); });
    }
    void Loop() {
        std::unique_lock<std::mutex> g(m_);
        for (;;) {
            wake_.wait(g, [this] { return !pending_.empty() || finishing_; });
            const long long now = utils::GetMonotonicTimeInMs();
            if (pending_.empty() || cancel_ || (finalDeadline_ >= 0 && now >= finalDeadline_)) {
                if (!pending_.empty()) pending_.clear();
                return;
            }
            const Job job = std::move(pending_.front());
            pending_.pop_front();
            const std::string& url = job.text;
            const long long limit = finalDeadline_ >= 0 ? std::min<long long>(checkMs_, finalDeadline_ - now) : checkMs_;
            ++busy_;
            g.unlock();
            if (!job.sender.empty()) {
                const std::vector<std::string> urls = usable_(job.sender, job.text);
                g.lock();
                for (const std::string& u : urls) Add(Job{std::string(), u});
                --busy_;
                continue;
            }
            const int status =
                onvif_utils::SendRequest(url, onvif_utils::request::GetSystemDateAndTime(), static_cast<int>(limit))
                    .second;
            g.lock();
            status_[url] = status;
            --busy_;
        }
    }
    // Only the search's own thread starts and joins the threads.
    void JoinAll() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> g(m_);
            threads.swap(threads_);
        }
        for (std::thread& t : threads) t.join();
    }

    const std::atomic<unsigned>& cancel_;
    const int checkMs_;
    const Usable usable_;
    std::mutex m_;
    std::condition_variable wake_;
    std::deque<Job> pending_;
    std::map<std::string, int> status_;
    std::vector<std::thread> threads_;
    size_t busy_ = 0;
    bool finishing_ = false;
    long long finalDeadline_ = -1;  // -1 while the replies still come
};

}  // namespace

class OnvifDiscovery::Worker {
public:
    Worker(utils::MulticastUdpServer* endpoint, CallbackContext* collector, unsigned timeoutMs, const Options& options)
        : endpoint_(endpoint), collector_(collector), timeoutMs_(timeoutMs), options_(options),
          messageUuid_(onvif_utils::discovery::MakeMessageUuid()) {
        std::promise<void> started;
        std::future<void> running = started.get_future();
        thread_ = std::thread([this, &started] { Run(&started); });
        running.wait();
    }
    ~Worker() {
        cancel_ = 1;
        Join();
    }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    void Cancel() { cancel_ = 1; }
    bool SendRequest();

private:
    bool SendMsg(const std::string& text);
    void Run(std::promise<void>* started);
    // The service addresses of a reply to this search that count (on the
    // sender's host, at most kMaxXAddrsPerSender).
    std::vector<std::string> UsableXAddrs(const std::string& sender, const std::string& title,
                                          const onvif_utils::discovery::DiscoveryData& data, bool logDrops);
    void Process(const std::map<unsigned, std::string>& replies, XAddrChecks* checks);

    utils::MulticastUdpServer* endpoint_;
    CallbackContext* collector_;
    unsigned timeoutMs_;
    Options options_;
    std::string messageUuid_;
    std::atomic<unsigned> cancel_{0};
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

void OnvifDiscovery::Worker::Run(std::promise<void>* started) {
    const long long deadline = utils::GetMonotonicTimeInMs() + timeoutMs_;
    started->set_value();
    std::map<unsigned, std::string> replies;
    XAddrChecks checks(cancel_, options_.checkDeadlineMs, [this](const std::string& sender, const std::string& reply) {
        const onvif_utils::discovery::DiscoveryData data = onvif_utils::discovery::parser::OnvifDiscoveryResponse(reply);
        return data.relatesTo == messageUuid_ ? UsableXAddrs(sender, std::string(), data, false)
                                              : std::vector<std::string>();
    });
    std::vector<char> buffer(8192);
    while (utils::GetMonotonicTimeInMs() < deadline && !cancel_) {
        size_t received = 0;
        unsigned from = 0;
        // Waits at most the socket's time-out (the cancel check) and never
        // past the deadline.
        const long long left = deadline - utils::GetMonotonicTimeInMs();
        if (!endpoint_->Recv(buffer.data(), buffer.size(), &received, &from,
                             static_cast<int>(std::min<long long>(std::max<long long>(left, 0), kWsdRecvWaitMs))))
            continue;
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
        std::string title;
        std::vector<std::string> xaddrs;
        onvif_utils::discovery::DiscoveryData data;
    };
    std::vector<Candidate> candidates;
    for (const auto& kv : replies) {
        if (cancel_) {
            ONVIF_LOG(Debug, "Run") << "Recv is canceled";
            return;
        }
        Candidate c;
        c.sender = DottedAddress(kv.first);
        c.data = onvif_utils::discovery::parser::OnvifDiscoveryResponse(kv.second);
        if (c.data.relatesTo != messageUuid_ || c.data.xaddrs.empty()) {
            if (!c.data.relatesTo.empty() && c.data.relatesTo != messageUuid_ && drops_.Allow())
                ONVIF_LOG(Warning, "Run") << "reply from " << c.sender << " dropped: relates to another probe";
            continue;
        }
        c.title = TitleFromScopes(c.data.scopes);
        c.xaddrs = UsableXAddrs(c.sender, c.title, c.data, true);
        for (const std::string& x : c.xaddrs) checks->Start(x);  // a later reply may name new ones
        candidates.push_back(std::move(c));
    }
    // What is still being checked, or waits for a check, has one deadline
    // in all.
    checks->Finish(utils::GetMonotonicTimeInMs() + options_.checkDeadlineMs);
    for (Candidate& c : candidates) {
        if (cancel_) {
            ONVIF_LOG(Debug, "Run") << "Recv is canceled";
            return;
        }
        bool added = false;
        for (size_t j = 0; j < c.xaddrs.size() && !added; ++j) {
            const int status = checks->Status(c.xaddrs[j]);
            if (status != 200 && status != 401) {
                ONVIF_LOG(Warning, "Run") << "ONVIF not supported: " << Short(c.xaddrs[j]);
                continue;
            }
            BasicDevice d;
            std::string error;
            if (MakeDevice(c.xaddrs[j], c.sender, c.title, &d, &error)) {
                collector_->addDevice(d);
                added = true;
            }
        }
        if (added) continue;
        std::string text = "Invalid discovered device: \nuuid: " + Short(c.data.address) +
                           "\nrealatesTo: " + c.data.relatesTo + "\ntypes: \n\t";
        for (const auto& t : c.data.types) text += Short(t.name) + " ";
        text += "\nscopes: \n";
        for (size_t i = 0; i < c.data.scopes.size() && i < 8; ++i) text += "\t" + Short(c.data.scopes[i]) + "\n";
        text += "addrs: \n";
        for (size_t i = 0; i < c.data.xaddrs.size() && i < 4; ++i) text += "\t" + Short(c.data.xaddrs[i]) + "\n";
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
        *error = "Could't parse: " + Short(xaddr);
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
        created.reset(new Worker(&endpoint_, &context, timeoutMs, options_));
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
