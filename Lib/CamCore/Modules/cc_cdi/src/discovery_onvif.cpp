// WS-Discovery search.
#include <arpa/inet.h>

#include <algorithm>
#include <future>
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

const size_t kCheckThreads = 32;
const char kScopePrefix[] = "onvif://www.onvif.org/";

std::string Short(const std::string& text) { return text.size() > 256 ? text.substr(0, 256) + "..." : text; }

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
    void Process(const std::map<unsigned, std::string>& replies);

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
    std::vector<char> buffer(8192);
    while (utils::GetMonotonicTimeInMs() < deadline && !cancel_) {
        size_t received = 0;
        unsigned from = 0;
        if (!endpoint_->Recv(buffer.data(), buffer.size(), &received, &from)) continue;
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
        replies[from].assign(buffer.data(), received);
    }
    if (replies.empty()) return;
    Process(replies);
}

void OnvifDiscovery::Worker::Process(const std::map<unsigned, std::string>& replies) {
    struct Candidate {
        std::string sender;
        std::string title;
        std::vector<std::string> xaddrs;
        std::vector<int> status;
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
        for (const std::string& x : c.data.xaddrs) {
            if (c.xaddrs.size() >= kMaxXAddrsPerSender) break;
            BasicDevice probe;
            std::string error;
            if (!MakeDevice(x, c.sender, c.title, &probe, &error)) {
                if (drops_.Allow()) ONVIF_LOG(Warning, "Run") << "reply from " << c.sender << ": " << error;
                continue;
            }
            c.xaddrs.push_back(x);
        }
        c.status.assign(c.xaddrs.size(), -1);
        candidates.push_back(std::move(c));
    }
    // Every service address is checked at once (a few threads), all under one
    // deadline, so silent addresses cost that deadline once.
    std::vector<std::pair<size_t, size_t>> jobs;
    for (size_t i = 0; i < candidates.size(); ++i)
        for (size_t j = 0; j < candidates[i].xaddrs.size(); ++j) jobs.emplace_back(i, j);
    const long long checkDeadline = utils::GetMonotonicTimeInMs() + options_.checkDeadlineMs;
    std::atomic<size_t> next{0};
    auto check = [&] {
        for (;;) {
            const size_t k = next.fetch_add(1);
            if (k >= jobs.size() || cancel_) return;
            const long long left = checkDeadline - utils::GetMonotonicTimeInMs();
            if (left <= 0) return;
            Candidate& c = candidates[jobs[k].first];
            const std::string& url = c.xaddrs[jobs[k].second];
            c.status[jobs[k].second] =
                onvif_utils::SendRequest(url, onvif_utils::request::GetSystemDateAndTime(), static_cast<int>(left))
                    .second;
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < std::min(kCheckThreads, jobs.size()); ++t) threads.emplace_back(check);
    for (std::thread& t : threads) t.join();
    for (Candidate& c : candidates) {
        if (cancel_) {
            ONVIF_LOG(Debug, "Run") << "Recv is canceled";
            return;
        }
        bool added = false;
        for (size_t j = 0; j < c.xaddrs.size() && !added; ++j) {
            if (c.status[j] != 200 && c.status[j] != 401) {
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
            if (!endpoint_.Init(options_.group.c_str(), options_.port, "*", 1000, false)) {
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
