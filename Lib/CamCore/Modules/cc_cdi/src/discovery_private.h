// The factory's private part: its state and the merge steps it is built on.
#pragma once

#include <mutex>

#include <utils/async_task_processor.h>

#include "cc_cdi/discovery/discovery.h"

namespace discovery {

class Factory::Private {
public:
    Private() : processor(65535) {}

    static std::vector<DeviceList> MapDevices(const std::vector<DeviceList>& lists);
    // a completed from b.
    static BasicDevice MergeDevices(const BasicDevice& a, const BasicDevice& b);
    // The records of all lists merged by address.
    static DeviceList MergeDevices(const std::vector<DeviceList>& lists);
    // All records of one list merged into one.
    static BasicDevice MergeDevices(const DeviceList& list);

    bool RegisterDiscoveryUnsafe(const boost::shared_ptr<Discovery>& d);
    void StartDiscovery();
    void AsyncCallback(const boost::function<void()>& callback);
    boost::shared_ptr<Discovery> Find(const std::string& name) const;

    std::mutex lock;
    std::vector<boost::shared_ptr<Discovery>> discoveries;
    bool searchInProgress = false;
    bool stopping = false;
    utils::AsyncTaskProcessor processor;
};

}  // namespace discovery
