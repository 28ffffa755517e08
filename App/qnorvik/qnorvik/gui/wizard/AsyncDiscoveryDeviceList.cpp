#include "wizard/AsyncDiscoveryDeviceList.h"

#include <algorithm>

#include <QCoreApplication>

#include "cc_cdi/discovery/engine.h"
#include "widgets/BackgroundResult.h"

namespace {

typedef std::vector<discovery::BasicDevice> Devices;

// The process's one watched run, its number (a run whose number is no
// longer the watched one ends unseen) and the living instances (GUI thread
// only).
BackgroundResult<Devices>& WatchedRun() {
    static BackgroundResult<Devices> run;
    return run;
}

unsigned g_watched = 0;

std::vector<AsyncDiscoveryDeviceList*>& Instances() {
    static std::vector<AsyncDiscoveryDeviceList*> instances;
    return instances;
}

bool Living(AsyncDiscoveryDeviceList* list) {
    const std::vector<AsyncDiscoveryDeviceList*>& all = Instances();
    return std::find(all.begin(), all.end(), list) != all.end();
}

Devices Search() {
    Devices devices;
    const boost::shared_ptr<cc_discovery::Discovery> engine = cc_discovery::Discovery::InstanceIfCreated();
    if (engine) engine->Run(devices);
    return devices;
}

template <class F>
void Watch(F work) {
    const unsigned number = ++g_watched;
    // The end comes to the application object, and from there to every
    // instance living then (an Updated slot may destroy one of them).
    WatchedRun() = RunInBackground<Devices>(work, QCoreApplication::instance(), [number](const Devices&) {
        if (number != g_watched) return;
        const std::vector<AsyncDiscoveryDeviceList*> now = Instances();
        for (AsyncDiscoveryDeviceList* list : now)
            if (Living(list)) emit list->Updated();
    });
}

}  // namespace

AsyncDiscoveryDeviceList::AsyncDiscoveryDeviceList(QObject* parent) : QObject(parent) {
    Watch([] { return Devices(); });
    Instances().push_back(this);
}

AsyncDiscoveryDeviceList::~AsyncDiscoveryDeviceList() {
    std::vector<AsyncDiscoveryDeviceList*>& all = Instances();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

bool AsyncDiscoveryDeviceList::Update() {
    if (!WatchedRun().IsDone()) return false;
    Watch(&Search);
    return true;
}

void AsyncDiscoveryDeviceList::WaitForResult() const { WatchedRun().Wait(); }

std::vector<discovery::BasicDevice> AsyncDiscoveryDeviceList::DeviceList() const { return WatchedRun().result(); }
