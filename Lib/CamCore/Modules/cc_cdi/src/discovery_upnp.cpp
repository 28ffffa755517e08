// SSDP search and UPnP description fetching.
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <onvif_utils/onvif_xml.h>
#include <utils/http_request.h>
#include <utils/http_request_helpers.h>
#include <utils/network_interfaces.h>
#include <utils/time.h>
#include <utils/url.h>

#include "cc_cdi/discovery/upnp.h"
#include "discovery_common.h"
#include "utils/thread_join.h"

ORV_LOG_DEFINE_NAMED_LOGGER(discovery_upnp, "discovery_upnp")

#define UPNP_LOG(sev, op) ORV_LOG(discovery_upnp, ::orvlog::sev) << "<discovery_upnp> " << op << ": "

namespace discovery {

namespace {

const char kMulticastAddrV4[] = "239.255.255.250";
const char kMulticastPortAsString[] = "1900";
const size_t kQueueCapacity = 1024;
const int kSsdpRecvWaitMs = 500;
// Description fetches of one search: a fetcher starts whenever an item finds
// every fetcher busy, up to this many. Cameras are often slow to serve their
// description (a second is common); fetched two at a time, a search of a few
// hundred of them would end with most still waiting.
const size_t kMaxFetchers = 64;
// A fetcher that finds no item for this long ends, so that at the end of the
// search only the fetches in progress are waited for.
const int kFetcherIdleMs = 250;
// LOCATIONs accepted from one sender in one search.
const size_t kMaxLocationsPerSender = 8;
const size_t kMaxDescriptionBytes = 64 * 1024;
const size_t kMaxTextBytes = 256;

struct DiscoveryItem {
    std::string location;
    std::string urn;
    std::string uuid;
    std::string sender;
};

// The items of one search: a bounded queue whose two sides close apart. It
// also counts the fetchers that take from it.
class ItemQueue {
public:
    // 0 taken, 1 full, 2 push side closed.
    int TryPush(DiscoveryItem item) {
        std::lock_guard<std::mutex> g(m_);
        if (!pushOpen_) return 2;
        if (items_.size() >= kQueueCapacity) return 1;
        items_.push_back(std::move(item));
        cv_.notify_one();
        return 0;
    }
    // The next item; false when the pop side is closed or no item came for
    // idleMs, and the calling fetcher then ends.
    bool Pop(DiscoveryItem* item, int idleMs) {
        std::unique_lock<std::mutex> g(m_);
        ++waiting_;
        const bool got = cv_.wait_for(g, std::chrono::milliseconds(idleMs),
                                      [this] { return !popOpen_ || !items_.empty(); });
        --waiting_;
        if (!popOpen_ || !got) {
            --fetchers_;
            return false;
        }
        *item = std::move(items_.front());
        items_.pop_front();
        return true;
    }
    // True, counting one more fetcher, when more items wait than fetchers
    // wait for them and fewer than max fetchers run.
    bool ClaimFetcher(size_t max) {
        std::lock_guard<std::mutex> g(m_);
        if (!popOpen_ || items_.size() <= waiting_ || fetchers_ >= max) return false;
        ++fetchers_;
        return true;
    }
    // A claimed fetcher that could not start.
    void ReleaseFetcher() {
        std::lock_guard<std::mutex> g(m_);
        --fetchers_;
    }
    void ClosePop() {
        std::lock_guard<std::mutex> g(m_);
        popOpen_ = false;
        cv_.notify_all();
    }
    void ClosePush() {
        std::lock_guard<std::mutex> g(m_);
        pushOpen_ = false;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<DiscoveryItem> items_;
    size_t waiting_ = 0;
    size_t fetchers_ = 0;
    bool pushOpen_ = true;
    bool popOpen_ = true;
};

std::string Capped(std::string text) {
    if (text.size() > kMaxTextBytes) text.resize(kMaxTextBytes);
    return text;
}

typedef onvif_utils::impl::parser::Tree Tree;

const Tree* GetChild(const Tree& tree, const std::string& name) {
    for (const auto& child : tree) {
        if (child.first == "<xmlattr>") continue;
        if (onvif_utils::impl::parser::cutPrefix(child.first) == name) return &child.second;
    }
    return nullptr;
}

}  // namespace

bool UpnpDiscovery::SplitUsn(const std::string& usn, std::string* uuid, std::string* urn) {
    const size_t n = usn.size();
    const size_t npos = std::string::npos;
    if (usn.find("uuid:schemas") != npos) {
        const size_t d = n >= 7 ? usn.find(":device") : npos;
        if (d == npos) return false;
        const size_t c2 = usn.find(':', d + 1);
        if (c2 == npos) return false;
        const size_t c3 = usn.find(':', c2 + 1);
        if (c3 == npos) return false;
        *uuid = "uuid" + usn.substr(c3);
        const size_t f = usn.find(':');
        if (f == npos || f > c3) return false;
        *urn = "urn" + usn.substr(f, c3 - f);
        return true;
    }
    bool ok = false;
    const size_t u = usn.find("uuid");
    if (u != npos) {
        const size_t end = usn.find("::", u);
        *uuid = usn.substr(u, end == npos ? npos : end - u);
        ok = true;
    }
    const size_t r = usn.find("urn:");
    if (r != npos && n >= 7 && usn.find(":device") != npos) {
        *urn = usn.substr(r);
        ok = true;
    }
    const size_t k = n >= 17 ? usn.find("::upnp:rootdevice") : npos;
    if (k != npos && k > 0) {
        *uuid = usn.substr(0, k);
        ok = true;
    }
    return ok;
}

bool UpnpDiscovery::ParseReply(const std::string& datagram, std::string* location, std::string* usn,
                               std::string* error) {
    utils::HttpResponse response;
    if (!response.Parse(datagram.data(), datagram.data() + datagram.size())) {
        *error = "failed to parse http response";
        return false;
    }
    if (response.StatusCode() != "200") {
        *error = "http status code is " + Capped(response.StatusCode());
        return false;
    }
    if (!response.Options()->Value("LOCATION", location, true) || location->empty()) {
        *error = "location header is empty";
        return false;
    }
    std::string st;
    if (!response.Options()->Value("ST", &st, true)) UPNP_LOG(Debug, "RecvTask") << "no ST header";
    usn->clear();
    response.Options()->Value("USN", usn, true);
    return true;
}

bool UpnpDiscovery::IsFetchableLocation(const std::string& location, const std::string& sender) {
    utils::Url url;
    if (!url.Parse(location, true) || url.Scheme() != "http" || !url.IsIPv4()) return false;
    if (url.Host() != sender) return false;
    in_addr a;
    if (inet_pton(AF_INET, sender.c_str(), &a) != 1) return false;
    const uint32_t host = ntohl(a.s_addr);
    if ((host >> 24) == 127 || (host >> 28) == 0xe || host == 0 || host == 0xffffffffu) return false;
    return true;
}

std::string UpnpDiscovery::CreateRequest(unsigned mx) {
    utils::HttpRequest request;
    request.SetMethod("M-SEARCH");
    request.SetUri("*");
    request.SetHttpVersion("HTTP/1.1");
    request.Options()->AddValue("HOST", std::string(kMulticastAddrV4) + ":" + kMulticastPortAsString);
    request.Options()->AddValue("MAN", "\"ssdp:discover\"");
    if (mx) request.Options()->AddValue("MX", std::to_string(mx));
    request.Options()->AddValue("ST", "upnp:rootdevice");
    return utils::ToString(request);
}

bool UpnpDiscovery::ParseDescription(const std::string& body, const std::string& location, const std::string& urn,
                                     const std::string& sender, BasicDevice* out, std::string* error) {
    BasicDevice d;
    d.location = Capped(location);
    d.deviceType = Capped(urn);
    try {
        Tree tree;
        onvif_utils::impl::parser::ReadAnswer(body, tree, kMaxDescriptionBytes);
        const Tree* root = GetChild(tree, "root");
        if (!root) {
            *error = "xml description don't have node: root";
            return false;
        }
        const Tree* device = GetChild(*root, "device");
        if (!device) {
            *error = "xml description don't have child device";
            return false;
        }
        const std::pair<const char*, std::string BasicDevice::*> fields[] = {
            {"deviceType", &BasicDevice::deviceType},       {"friendlyName", &BasicDevice::deviceName},
            {"manufacturer", &BasicDevice::manuf},          {"manufacturerURL", &BasicDevice::manufUrl},
            {"modelDescription", &BasicDevice::modelDesc},  {"modelNumber", &BasicDevice::model},
            {"serialNumber", &BasicDevice::serialNo},       {"presentationURL", &BasicDevice::presentation}};
        for (const auto& child : *device) {
            if (child.first == "<xmlattr>") continue;
            const std::string local = onvif_utils::impl::parser::cutPrefix(child.first);
            for (const auto& f : fields)
                if (local == f.first) d.*(f.second) = Capped(child.second.data());
        }
    } catch (const std::exception& e) {
        *error = std::string("failed to parse xml with exception: ") + e.what();
        return false;
    }
    // The device is where the reply came from; a presentation page elsewhere
    // is not believed.
    utils::Url presentation;
    if (!presentation.Parse(d.presentation, true) || presentation.Host().empty() || presentation.Host() != sender) {
        d.presentation = "http://" + sender + ":80";
        presentation.Parse(d.presentation, true);
    }
    d.discovery.push_back("UpnpDiscovery");
    // urn:schemas-upnp-org:device:NetworkCamera:1 -> NetworkCamera
    std::string shortType;
    const size_t c1 = d.deviceType.find(':', 1);
    const size_t c2 = c1 == std::string::npos ? c1 : d.deviceType.find(':', c1 + 1);
    const size_t c3 = c2 == std::string::npos ? c2 : d.deviceType.find(':', c2 + 1);
    if (c3 != std::string::npos) {
        const size_t end = d.deviceType.find(':', c3 + 1);
        shortType = d.deviceType.substr(c3 + 1, end == std::string::npos ? std::string::npos : end - c3 - 1);
    }
    if (shortType.empty())
        UPNP_LOG(Info, "SearchResultCallback") << "Device empty;\n    Device: " << d.deviceType
                                               << ";\n    Name: " << d.deviceName << ";\n    Location: " << d.location;
    d.deviceType = shortType;
    if (d.manufUrl == "http:///") d.manufUrl.clear();
    const std::string mac = getMacAddrPretty(d.serialNo);
    if (!mac.empty()) d.mac = mac;
    d.ipAddr = sender;
    d.httpPort = static_cast<int32_t>(presentation.Port(80u));
    *out = d;
    return true;
}

class UpnpDiscovery::Worker {
public:
    Worker(CallbackContext* collector, const Options& options) : collector_(collector), options_(options) {}
    ~Worker() {
        Cancel();
        WaitStop();
    }

    bool StartSearch(unsigned timeoutMs);
    void Cancel();
    void WaitStop();

private:
    void RecvTask(long long deadline, std::shared_ptr<ItemQueue> queue, std::shared_ptr<ThreadGroup> fetchers);
    void HandleItems(std::shared_ptr<ItemQueue> queue, long long deadline);
    void SearchResultCallback(DiscoveryItem& item, long long deadline);
    bool Fetch(const std::string& url, long long deadline, std::string* body, std::string* redirect);
    void DropLine(const std::string& sender, const std::string& what);

    CallbackContext* collector_;
    Options options_;
    std::mutex lock_;
    std::shared_ptr<ItemQueue> queue_;
    utils::MulticastUdpServer endpoint_;
    bool serverReady_ = false;
    std::thread receiver_;
    std::shared_ptr<ThreadGroup> fetchers_;
    RateLimitedLog drops_;
};

void UpnpDiscovery::Worker::DropLine(const std::string& sender, const std::string& what) {
    if (drops_.Allow()) UPNP_LOG(Warning, "RecvTask") << "reply from " << sender << " dropped: " << what;
}

bool UpnpDiscovery::Worker::StartSearch(unsigned timeoutMs) {
    WaitStop();
    // The search time counts from here: the socket keeps the replies that
    // come before the receive task runs, so nothing waits for that task to
    // start, and the search ends when the caller expects it to.
    const long long deadline = utils::GetMonotonicTimeInMs() + timeoutMs;
    collector_->prepareForWaiting();
    drops_.Reset();
    if (!serverReady_) {
        serverReady_ = endpoint_.Init(options_.group.c_str(), options_.port, "*", kSsdpRecvWaitMs, false);
        if (!serverReady_) {
            UPNP_LOG(Error, "StartSearch") << "failed init server";
            return false;
        }
        endpoint_.SetTtl(4);
    }
    utils::NetworkInterfaceList interfaces = utils::GetNetworkMulticastInterfaces();
    auto queue = std::make_shared<ItemQueue>();
    auto fetchers = std::make_shared<ThreadGroup>();
    std::thread receiver([this, deadline, queue, fetchers] { RecvTask(deadline, queue, fetchers); });
    const std::string request = CreateRequest(timeoutMs / 1000);
    if (interfaces.empty()) interfaces.emplace_back(std::string(), std::string());
    int sent = 0;
    for (const auto& itf : interfaces) {
        UPNP_LOG(Debug, "StartSearch") << "set interface: " << itf.first << ", addr: " << itf.second;
        if (!endpoint_.SetMulticastInterface(itf.second)) {
            UPNP_LOG(Error, "StartSearch") << "failed set interface:" << itf.first << ", addr: " << itf.second;
            continue;
        }
        if (endpoint_.Send(request.data(), request.size()) && endpoint_.Send(request.data(), request.size()))
            ++sent;
        else
            UPNP_LOG(Error, "StartSearch") << "failed send message to interface:" << itf.first
                                           << ", addr: " << itf.second;
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        queue_ = queue;
    }
    receiver_ = std::move(receiver);
    fetchers_ = std::move(fetchers);
    if (sent == 0) {
        UPNP_LOG(Error, "StartSearch") << "all interfaces failed";
        serverReady_ = false;
        Cancel();
        WaitStop();
        return false;
    }
    return true;
}

void UpnpDiscovery::Worker::Cancel() {
    collector_->setCancelFlag();
    std::shared_ptr<ItemQueue> q;
    {
        std::lock_guard<std::mutex> g(lock_);
        q = queue_;
    }
    if (q) {
        q->ClosePop();
        q->ClosePush();
    }
}

void UpnpDiscovery::Worker::WaitStop() {
    utils::JoinThread(receiver_);
    std::shared_ptr<ItemQueue> q;
    {
        std::lock_guard<std::mutex> g(lock_);
        q.swap(queue_);
    }
    if (q) {
        q->ClosePop();
        q->ClosePush();
    }
    if (fetchers_) fetchers_->JoinAll();
    fetchers_.reset();
}

void UpnpDiscovery::Worker::RecvTask(long long deadline, std::shared_ptr<ItemQueue> queue,
                                     std::shared_ptr<ThreadGroup> fetchers) {
    collector_->ready();
    std::set<std::string> seen;
    std::map<std::string, size_t> perSender;
    char buffer[8192];
    ReceivePhase phase(&endpoint_, deadline, kSsdpRecvWaitMs);
    while (!phase.Over() && !collector_->isCanceled()) {
        size_t received = 0;
        unsigned from = 0;
        if (!phase.Recv(buffer, sizeof buffer, &received, &from)) continue;
        const std::string sender = DottedAddress(from);
        std::string location, usn, error;
        if (!ParseReply(std::string(buffer, received), &location, &usn, &error)) {
            DropLine(sender, error);
            continue;
        }
        if (seen.count(location)) continue;
        if (!IsFetchableLocation(location, sender)) {
            DropLine(sender, "LOCATION not on the sender's host: " + Capped(location));
            continue;
        }
        if (seen.size() >= kQueueCapacity || (!perSender.count(sender) && perSender.size() >= kQueueCapacity) ||
            perSender[sender] >= kMaxLocationsPerSender) {
            DropLine(sender, "too many LOCATIONs");
            continue;
        }
        seen.insert(location);
        if (usn.empty()) {
            DropLine(sender, "no usn header");
            continue;
        }
        ++perSender[sender];
        DiscoveryItem item;
        if (!SplitUsn(usn, &item.uuid, &item.urn)) UPNP_LOG(Debug, "RecvTask") << "usn parse error";
        item.location = location;
        item.sender = sender;
        if (queue->TryPush(std::move(item)) == 2) break;
        if (queue->ClaimFetcher(kMaxFetchers)) {
            try {
                fetchers->Start([this, queue, deadline] { HandleItems(queue, deadline); });
            } catch (const std::exception& e) {
                // The fetchers that run take the item.
                queue->ReleaseFetcher();
                UPNP_LOG(Warning, "RecvTask") << "no fetcher started: " << e.what();
            }
        }
    }
}

void UpnpDiscovery::Worker::HandleItems(std::shared_ptr<ItemQueue> queue, long long deadline) {
    DiscoveryItem item;
    while (queue->Pop(&item, kFetcherIdleMs)) SearchResultCallback(item, deadline);
}

// A 3xx answer names its target in redirect; only a target on the same host
// is fetched (once). A fetch may take the fetch time, or longer while the
// search time lasts: a description that comes within the search time the
// caller gave is not given up on.
bool UpnpDiscovery::Worker::Fetch(const std::string& url, long long deadline, std::string* body,
                                  std::string* redirect) {
    utils::ClientCancelWrapper<utils::StreamSocketClient> client;
    utils::HttpRequestParams params;
    params.timeoutMs = static_cast<int>(
        std::max<long long>(options_.fetchTimeoutMs, deadline - utils::GetMonotonicTimeInMs()));
    params.requestTimeoutMs = params.recvTimeoutMs = params.spareTimeoutMs = -1;
    params.maxRedirects = 0;
    utils::HttpResponse response;
    const utils::HttpOutcome outcome = utils::impl::PerformCollectingHttpRequest(
        &client, "GET", url, utils::impl::GetParams(params), kMaxDescriptionBytes, body, &response);
    if (!outcome.Succeeded()) return false;
    if (outcome.status >= 300 && outcome.status < 400) response.Options()->Value("Location", redirect, true);
    return outcome.status >= 200 && outcome.status < 300;
}

void UpnpDiscovery::Worker::SearchResultCallback(DiscoveryItem& item, long long deadline) {
    if (collector_->isCanceled()) {
        UPNP_LOG(Debug, "SearchResultCallback") << "ignore canceled discovery result";
        return;
    }
    std::string body, redirect;
    if (!Fetch(item.location, deadline, &body, &redirect)) {
        std::string target;
        if (redirect.empty() || !utils::ResolveUrlReference(item.location, redirect, &target) ||
            !IsFetchableLocation(target, item.sender) || !Fetch(target, deadline, &body, &redirect))
            return;
    }
    BasicDevice d;
    std::string error;
    if (!ParseDescription(body, item.location, item.urn, item.sender, &d, &error)) {
        if (drops_.Allow())
            UPNP_LOG(Error, "SearchResultCallback") << "description from " << item.sender << ": " << error;
        UPNP_LOG(Debug, "SearchResultCallback") << "Failed to parse device desc document: " << Capped(item.location);
        return;
    }
    collector_->addDevice(d);
}

UpnpDiscovery::UpnpDiscovery() : UpnpDiscovery(Options()) {}
UpnpDiscovery::UpnpDiscovery(const Options& options) : worker_(new Worker(&context, options)) {
    context.init(basicBetterFunc);
}
UpnpDiscovery::~UpnpDiscovery() { worker_.reset(); }

std::string UpnpDiscovery::Name() const { return "UpnpDiscovery"; }
bool UpnpDiscovery::InitLibrary() { return true; }
void UpnpDiscovery::FinishLibrary() {}

void UpnpDiscovery::Search(unsigned timeoutMs) {
    UPNP_LOG(Info, "Search") << "Searching for all devices...";
    try {
        worker_->StartSearch(timeoutMs);
    } catch (const std::exception& e) {
        UPNP_LOG(Error, "Search") << "Search failed: " << e.what();
    }
}

void UpnpDiscovery::Cancel() { worker_->Cancel(); }

void UpnpDiscovery::WaitForFinished() {
    UPNP_LOG(Info, "WaitForFinished") << "Waiting...";
    try {
        worker_->WaitStop();
    } catch (const std::exception& e) {
        UPNP_LOG(Error, "WaitForFinished") << "WaitForFinished failed: " << e.what();
        return;
    }
    UPNP_LOG(Info, "WaitForFinished") << context.cacheSize() << " device(s) found";
}

DeviceList UpnpDiscovery::getAllDevices() {
    return filterAndCorrectDevices(context.getAllDevices(), &UpnpDiscovery::isDeviceSuitable, simpleCorrectDevices);
}

}  // namespace discovery
