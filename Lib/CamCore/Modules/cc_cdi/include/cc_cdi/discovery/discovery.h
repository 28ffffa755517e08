// LAN discovery: the back-end interface, the devices it finds, and the set of
// back-ends that searches run over.
//
// Threads: a search runs every back-end's Search on a thread of its own and
// the completion on the factory's worker thread, once all have finished.
// Registering, starting and stopping may come from any thread; the factory's
// destructor stops a running search and waits for its worker (unless it runs
// on that worker itself).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

namespace discovery {

struct BasicDevice {
    std::vector<std::string> finders;  // names of the back-ends that found it, first finder first
    std::string type;
    std::string host;
    std::string name;
    std::string presentationUrl;
    uint32_t port = 0;
    bool https = false;
    std::string manufacturer;
    std::string model;
    std::string description;
    std::string serialNumber;
    std::string mac;
};

// One search back-end ("UpnpDiscovery", "OnvifDiscovery", "DahuaDiscovery" ...).
class Discovery {
public:
    virtual ~Discovery() = default;
    virtual std::string GetName() const = 0;
    // Forgets what earlier searches found.
    virtual void ClearDevices() = 0;
    // Searches for up to searchTimeMs; returns when done or stopped.
    virtual void Search(unsigned searchTimeMs) = 0;
    // Ends a running Search soon; any thread.
    virtual void Stop() = 0;
    // What this back-end has found so far.
    virtual std::vector<BasicDevice> GetDevices() const = 0;
};

class Factory {
public:
    static constexpr unsigned kSearchTimeMs = 5000;

    Factory() = default;
    ~Factory();
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    // The built-in UPnP and ONVIF back-ends; this build has none of them yet.
    bool RegisterBuiltInDiscovery();
    // False while a search runs or for a back-end whose name is taken.
    bool RegisterDiscovery(const boost::shared_ptr<Discovery>& backend);
    // False while a search runs or the factory stops; otherwise starts every
    // back-end's search (after forgetting earlier finds, with clear) and
    // calls done on the worker when all have finished.
    bool AsyncSearchDevices(const boost::function<void()>& done, bool clear);
    void StopSearch();
    // One list per registered back-end, in registration order.
    std::vector<std::vector<BasicDevice>> GetAllDevicesUnmerged() const;
    // A device found by several back-ends (same host) listed once, with all
    // its finders.
    static std::vector<BasicDevice> MergeAndMapDevices(const std::vector<std::vector<BasicDevice>>& lists);

private:
    mutable std::mutex mutex_;
    std::vector<boost::shared_ptr<Discovery>> backends_;
    // Workers run detached; the destructor waits until none is left.
    std::mutex workersMutex_;
    std::condition_variable workersDone_;
    int workers_ = 0;
    std::thread::id workerId_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
};

}  // namespace discovery
