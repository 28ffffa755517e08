// LAN discovery: the record of a found device, the back-end interface with
// its per-back-end collector, and the factory that searches over all
// registered back-ends at once.
//
// Threads: a back-end's Search only starts its work; its own threads report
// into its collector. The factory waits for the back-ends on its one worker
// thread and calls the completion callback there. Registering, starting,
// stopping and queries may come from any thread; the callback may query and
// start the next search but must not call StopSearch or destroy the factory.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <orvlog/logger.h>
#include <utils/manual_reset_event.h>

ORV_LOG_DECLARE_LOGGER(discovery);

namespace discovery {

struct BasicDevice {
    enum Type : int32_t { Unknown = -1, Camera = 0, Dvr = 1 };

    std::vector<std::string> discovery;  // names of the back-ends that reported it, in merge order
    std::string deviceType;
    std::string ipAddr;  // the identity of a device: the address its reports came from
    std::string deviceName;
    std::string presentation;
    int32_t httpPort = 80;
    int32_t apiPort = 0;
    bool useHttps = false;
    std::string manuf;
    std::string model;
    std::string modelDesc;
    std::string serialNo;
    std::string mac;
    std::string manufUrl;
    std::string location;
    int32_t channels = 0;
    Type type = Camera;
    std::string user;
    std::string password;
    std::string rtspTransport = "auto";
    bool ptz = false;
    bool corrected = false;
    bool configured = false;
};

typedef std::vector<BasicDevice> DeviceList;
typedef std::function<bool(const BasicDevice& stored, const BasicDevice& candidate)> BetterFunc;

int basicDeviceWeight(const BasicDevice& d);
bool basicBetterFunc(const BasicDevice& stored, const BasicDevice& candidate);

// One record per address; which of two reports of one address stays is up
// to the replace rule. A device not reported in the last kSearchesKept
// searches is forgotten, and at most kMaxDevices addresses are kept.
class CallbackContext {
public:
    static const unsigned kSearchesKept = 3;
    static const size_t kMaxDevices = 4096;

    CallbackContext();
    virtual ~CallbackContext();
    CallbackContext(const CallbackContext&) = delete;
    CallbackContext& operator=(const CallbackContext&) = delete;

    void init(const BetterFunc& betterFunc);
    void prepareForWaiting();
    void setCancelFlag();
    bool isCanceled() const;
    void ready();
    void wait();
    bool waitFor(unsigned ms);
    void addDevice(const BasicDevice& d);
    DeviceList getAllDevices() const;
    BasicDevice getDevice(const std::string& ipAddr) const;
    void clearCache();
    uint32_t cacheSize() const;

private:
    utils::ManualResetEvent finished_;
    std::atomic<bool> canceled_{true};
    mutable std::recursive_mutex mutex_;
    void Expire();

    std::map<std::string, BasicDevice> devices_;
    std::map<std::string, unsigned> lastSeen_;  // the search that last reported the address
    unsigned search_ = 0;
    BetterFunc betterFunc_;
};

// One search back-end ("UpnpDiscovery", "OnvifDiscovery", "DahuaDiscovery").
class Discovery {
public:
    virtual ~Discovery();
    virtual std::string Name() const = 0;
    virtual bool InitLibrary() = 0;
    virtual void FinishLibrary() = 0;
    // Starts a search of at most timeoutMs in the background and returns.
    virtual void Search(unsigned timeoutMs) = 0;
    virtual void Cancel() {}
    // Until the search of the last Search has ended; at once without one.
    virtual void WaitForFinished() = 0;
    virtual DeviceList getAllDevices() { return context.getAllDevices(); }
    virtual BasicDevice getDevice(const std::string& ipAddr) { return context.getDevice(ipAddr); }
    virtual void clearAllDevices() { context.clearCache(); }

    CallbackContext context;
};

DeviceList correctDevices(const DeviceList& devices, const std::function<BasicDevice(const BasicDevice&)>& fn);
std::string getMacAddrPretty(const std::string& text);
bool hasSubstringIgnoreCase(const std::string& text, const std::string& part);
std::string printBasicDevice(const BasicDevice& d, const std::string& separator);

template <class Predicate, class Correction>
DeviceList filterAndCorrectDevices(const DeviceList& devices, Predicate predicate, Correction correction) {
    DeviceList out;
    for (const BasicDevice& d : devices)
        if (predicate(d)) out.push_back(correction(d));
    return out;
}
BasicDevice simpleCorrectDevices(const BasicDevice& device);

class Factory {
public:
    Factory();
    ~Factory();
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    bool RegisterBuiltInDiscovery();
    bool RegisterDiscovery(const boost::shared_ptr<Discovery>& backend);
    bool UnregisterDiscovery(const std::string& name);
    bool AsyncSearchDevices(const boost::function<void()>& callback, bool clearBeforeSearch);
    bool IsSearchInProgress() const;
    void StopSearch();
    void ClearAllDevices();
    std::vector<DeviceList> GetAllDevicesUnmerged() const;
    DeviceList GetAllDevices(const std::string& name) const;
    BasicDevice GetDeviceInfo(const std::string& ipAddr) const;
    BasicDevice GetDeviceInfo(const std::string& ipAddr, const std::string& name) const;
    static DeviceList MergeAndMapDevices(const std::vector<DeviceList>& lists);

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace discovery
