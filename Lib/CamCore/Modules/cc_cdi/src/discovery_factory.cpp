// The set of discovery back-ends and the one asynchronous search over them.
#include "cc_cdi/discovery/discovery.h"
#include "cc_cdi/discovery/onvif.h"
#include "cc_cdi/discovery/upnp.h"
#include "discovery_private.h"

#define FACTORY_LOG(sev) ORV_LOG(discovery, ::orvlog::sev) << "<discovery::Factory> "

namespace discovery {

Factory::Factory() : d_(new Private) {}

Factory::~Factory() {
    d_->processor.Stop();
    for (const auto& d : d_->discoveries) d->FinishLibrary();
}

boost::shared_ptr<Discovery> Factory::Private::Find(const std::string& name) const {
    if (name.empty()) return boost::shared_ptr<Discovery>();
    for (const auto& d : discoveries)
        if (d->Name() == name) return d;
    return boost::shared_ptr<Discovery>();
}

bool Factory::Private::RegisterDiscoveryUnsafe(const boost::shared_ptr<Discovery>& d) {
    if (!d || Find(d->Name())) return false;
    if (!d->InitLibrary()) return false;
    discoveries.push_back(d);
    return true;
}

bool Factory::RegisterBuiltInDiscovery() {
    std::lock_guard<std::mutex> lock(d_->lock);
    if (d_->searchInProgress) {
        FACTORY_LOG(Error) << "Try to change discovery list when async op is in progress";
        return false;
    }
    if (!d_->Find("UpnpDiscovery") && !d_->RegisterDiscoveryUnsafe(boost::shared_ptr<Discovery>(new UpnpDiscovery)))
        FACTORY_LOG(Error) << "Failed to initialize library: UpnpDiscovery";
    if (!d_->Find("OnvifDiscovery") && !d_->RegisterDiscoveryUnsafe(boost::shared_ptr<Discovery>(new OnvifDiscovery)))
        FACTORY_LOG(Error) << "Failed to initialize library: OnvifDiscovery";
    return true;
}

bool Factory::RegisterDiscovery(const boost::shared_ptr<Discovery>& backend) {
    std::lock_guard<std::mutex> lock(d_->lock);
    if (d_->searchInProgress) {
        FACTORY_LOG(Error) << "Try to change discovery list when async op is in progress";
        return false;
    }
    return d_->RegisterDiscoveryUnsafe(backend);
}

bool Factory::UnregisterDiscovery(const std::string& name) {
    std::lock_guard<std::mutex> lock(d_->lock);
    if (d_->searchInProgress) {
        FACTORY_LOG(Error) << "Try to change discovery list when async op is in progress";
        return false;
    }
    for (auto it = d_->discoveries.begin(); it != d_->discoveries.end(); ++it) {
        if (!name.empty() && (*it)->Name() == name) {
            (*it)->FinishLibrary();
            d_->discoveries.erase(it);
            break;
        }
    }
    return true;
}

void Factory::Private::StartDiscovery() {
    for (const auto& d : discoveries) {
        try {
            d->Search(5000);
        } catch (const std::exception& e) {
            FACTORY_LOG(Error) << "StartDiscovery exception: " << e.what();
        } catch (...) {
            FACTORY_LOG(Error) << "StartDiscovery exception: undef";
        }
    }
}

void Factory::Private::AsyncCallback(const boost::function<void()>& callback) {
    FACTORY_LOG(Info) << "Waiting...";
    for (const auto& d : discoveries) d->WaitForFinished();
    FACTORY_LOG(Info) << "Searching finished";
    {
        std::lock_guard<std::mutex> g(lock);
        searchInProgress = false;
    }
    if (!callback) return;
    try {
        callback();
    } catch (const std::exception& e) {
        FACTORY_LOG(Error) << "DiscoveryHandler throws: " << e.what();
    }
}

bool Factory::AsyncSearchDevices(const boost::function<void()>& callback, bool clearBeforeSearch) {
    std::lock_guard<std::mutex> lock(d_->lock);
    if (d_->searchInProgress) {
        FACTORY_LOG(Error) << "Second call to search was declined";
        return false;
    }
    if (d_->stopping) {
        FACTORY_LOG(Error) << "Call to search was declined because it is stopping";
        return false;
    }
    if (!d_->processor.IsStarted()) d_->processor.Start();
    if (clearBeforeSearch) {
        FACTORY_LOG(Info) << "Clear all devices before searching";
        for (const auto& d : d_->discoveries) d->clearAllDevices();
    }
    FACTORY_LOG(Info) << "Start searching...";
    d_->searchInProgress = true;
    d_->StartDiscovery();
    Private* p = d_.get();
    d_->processor.PushTask([p, callback] { p->AsyncCallback(callback); });
    return true;
}

bool Factory::IsSearchInProgress() const {
    std::lock_guard<std::mutex> lock(d_->lock);
    return d_->searchInProgress;
}

void Factory::StopSearch() {
    FACTORY_LOG(Debug) << "Stop searching...";
    {
        std::lock_guard<std::mutex> lock(d_->lock);
        if (d_->searchInProgress)
            for (const auto& d : d_->discoveries) d->Cancel();
        d_->stopping = true;
    }
    d_->processor.Stop();
    std::lock_guard<std::mutex> lock(d_->lock);
    d_->stopping = false;
    FACTORY_LOG(Debug) << "Searching is finished";
}

void Factory::ClearAllDevices() {
    std::lock_guard<std::mutex> lock(d_->lock);
    for (const auto& d : d_->discoveries) d->clearAllDevices();
}

std::vector<DeviceList> Factory::GetAllDevicesUnmerged() const {
    std::lock_guard<std::mutex> lock(d_->lock);
    std::vector<DeviceList> out;
    for (const auto& d : d_->discoveries) out.push_back(d->getAllDevices());
    return out;
}

DeviceList Factory::GetAllDevices(const std::string& name) const {
    std::lock_guard<std::mutex> lock(d_->lock);
    boost::shared_ptr<Discovery> d = d_->Find(name);
    return d ? d->getAllDevices() : DeviceList();
}

BasicDevice Factory::GetDeviceInfo(const std::string& ipAddr) const {
    DeviceList found;
    {
        std::lock_guard<std::mutex> lock(d_->lock);
        for (const auto& d : d_->discoveries) found.push_back(d->getDevice(ipAddr));
    }
    return Private::MergeDevices(found);
}

BasicDevice Factory::GetDeviceInfo(const std::string& ipAddr, const std::string& name) const {
    std::lock_guard<std::mutex> lock(d_->lock);
    boost::shared_ptr<Discovery> d = d_->Find(name);
    return d ? d->getDevice(ipAddr) : BasicDevice();
}

}  // namespace discovery
