#include "kdsp/service.h"

#include <mutex>
#include <unordered_map>

#include <boost/bind/bind.hpp>
#include <boost/format.hpp>

#include "endpoint_impl.h"
#include "utils/async_task.h"
#include "utils/sockaddr.h"

ORV_LOG_DEFINE_NAMED_LOGGER(kdsp, "kdsp");

namespace kdsp {

std::string MakeCapsStatMsgType(const std::string& endpointId) {
    return (boost::format("kdsp.caps.stat.e#%s") % endpointId).str();
}

std::string MakeCapsUpdMsgType(const std::string& endpointId) {
    return (boost::format("kdsp.caps.upd.e#%s") % endpointId).str();
}

namespace detail {

const std::vector<int64_t> kConnectionDelaysMs = {0, 1000, 2000, 5000};

std::string GetUnixDomainSocketPath(const utils::Url& url) {
    std::string p = url.Path();
    size_t end = p.size();
    while (end > 1 && p[end - 1] == '/') --end;
    p.resize(end);
    return "/" + p;
}

std::string GetEndpointId(const utils::Url& url, const boost::string_view& clientId) {
    const std::string prefix = (clientId.empty() ? std::string("main") : clientId.to_string()) + "://";
    const std::string scheme = url.Scheme();
    if (scheme == "kdsp") return prefix + url.Host() + ":" + url.Port();
    if (scheme == "kdsp-local") return prefix + GetUnixDomainSocketPath(url);
    return std::string();
}

}  // namespace detail

#define SVC_LOG(sev, op) KDSP_LOG(sev) << op ": "

struct Service::Private {
    std::recursive_mutex endpointLock;
    std::recursive_mutex threadLock;
    bool accepting = true;
    std::unordered_map<std::string, boost::weak_ptr<Endpoint>> endpoints;
    boost::shared_ptr<boost::asio::io_context> io = boost::make_shared<boost::asio::io_context>();
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
        new boost::asio::executor_work_guard<boost::asio::io_context::executor_type>(io->get_executor())};
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::vector<boost::shared_ptr<utils::AsyncTaskResult>> threads;

    void ProvideExecThreads() {
        if (!threads.empty()) return;
        boost::shared_ptr<boost::asio::io_context> ctx = io;
        threads.push_back(utils::InvokeAsyncTask([ctx] { RunIoCtx(*ctx); }));
    }

    static void RunIoCtx(boost::asio::io_context& io) {
        for (;;) {
            try {
                io.run();
                SVC_LOG(Info, "RunIoCtx") << "thread has been stopped";
                return;
            } catch (const std::exception& e) {
                SVC_LOG(Error, "RunIoCtx") << "exception: " << e.what();
            } catch (...) {
                SVC_LOG(Error, "RunIoCtx") << "unknown exception";
            }
        }
    }
};

boost::shared_ptr<Service> Service::Create(const boost::shared_ptr<utils::mbus::MsgBus>& bus) {
    return boost::make_shared<Service>(bus);
}

Service::Service(const boost::shared_ptr<utils::mbus::MsgBus>& bus) : d_(new Private) { d_->bus = bus; }

Service::~Service() { Stop(); }

boost::shared_ptr<Endpoint> Service::GetEndpoint(const std::string& url, unsigned long mtu,
                                                 const boost::string_view& clientId) {
    utils::Url u;
    if (!u.Parse(url, true)) return boost::shared_ptr<Endpoint>();
    return GetEndpoint(u, mtu, clientId);
}

boost::shared_ptr<Endpoint> Service::GetEndpoint(const utils::Url& url, unsigned long mtu,
                                                 const boost::string_view& clientId) {
    const std::string id = detail::GetEndpointId(url, clientId);
    std::lock_guard<std::recursive_mutex> lock(d_->endpointLock);
    if (!d_->accepting) return boost::shared_ptr<Endpoint>();
    boost::weak_ptr<Endpoint>& entry = d_->endpoints[id];
    if (boost::shared_ptr<Endpoint> live = entry.lock()) return live;
    boost::shared_ptr<Endpoint> inner;
    const std::string scheme = url.Scheme();
    const std::string forLog = utils::PrepareUrlForLogging(url.ToString());
    try {
        if (scheme == "kdsp") {
            const std::string port = url.Port();
            const unsigned p = url.Port(0u);
            std::string host = url.Host();
            if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
            if (host.empty() || port.empty() || p == 0 || p > 65535 || !utils::IsValidIpAddr(host))
                SVC_LOG(Error, "CreateEndpoint") << "invalid host or port: " << forLog;
            else
                inner = boost::make_shared<detail::TcpKdspEndpoint>(url, d_->bus, d_->io, id, mtu);
        } else if (scheme == "kdsp-local") {
            inner = boost::make_shared<detail::UdsKdspEndpoint>(
                url, boost::asio::local::stream_protocol::endpoint(detail::GetUnixDomainSocketPath(url)), d_->bus,
                d_->io, id, mtu);
        } else {
            SVC_LOG(Error, "CreateEndpoint") << "invalid scheme: " << forLog;
        }
        if (inner) SVC_LOG(Info, "CreateEndpoint") << "new endpoint has been created: " << id;
    } catch (const std::exception& e) {
        SVC_LOG(Error, "CreateEndpoint") << "exception: " << e.what() << "for " << forLog;
        inner.reset();
    }
    if (!inner) {
        d_->endpoints.erase(id);
        return boost::shared_ptr<Endpoint>();
    }
    boost::shared_ptr<Endpoint> handle(inner.get(), boost::bind(&Service::Finalize, boost::placeholders::_1, inner));
    entry = handle;
    d_->ProvideExecThreads();
    inner->Start();
    return handle;
}

void Service::Finalize(Endpoint*, boost::shared_ptr<Endpoint>& inner) {
    inner->Cancel();
    inner.reset();
}

void Service::Cancel() {
    std::lock_guard<std::recursive_mutex> threadLock(d_->threadLock);
    d_->work.reset();
    std::unordered_map<std::string, boost::weak_ptr<Endpoint>> old;
    {
        std::lock_guard<std::recursive_mutex> lock(d_->endpointLock);
        d_->accepting = false;
        old.swap(d_->endpoints);
    }
    for (auto& e : old)
        if (boost::shared_ptr<Endpoint> live = e.second.lock()) live->Cancel();
}

void Service::Stop() {
    Cancel();
    std::lock_guard<std::recursive_mutex> threadLock(d_->threadLock);
    for (auto& t : d_->threads) t->Wait();
    d_->threads.clear();
}

}  // namespace kdsp
