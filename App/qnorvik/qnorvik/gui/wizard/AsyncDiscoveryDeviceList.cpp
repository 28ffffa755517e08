#include "wizard/AsyncDiscoveryDeviceList.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>

#include "cc_cdi/discovery/engine.h"
#include "widgets/BackgroundResult.h"
#include "wizard/AsyncUpdater.h"

namespace {

typedef std::vector<discovery::BasicDevice> Devices;

// The process's one watched search, made on first use and gone with the
// application object, and the run it watches (GUI thread only).
QFutureWatcher<void>* SharedWatcher() {
    static QPointer<QFutureWatcher<void>> watcher;
    if (!watcher) watcher = new QFutureWatcher<void>(QCoreApplication::instance());
    return watcher;
}

BackgroundResult<Devices>& WatchedRun() {
    static BackgroundResult<Devices> run;
    return run;
}

void Watch(const BackgroundResult<Devices>& run) {
    WatchedRun() = run;
    SharedWatcher()->setFuture(run.future);
}

Devices Search() {
    Devices devices;
    const boost::shared_ptr<cc_discovery::Discovery> engine = cc_discovery::Discovery::InstanceIfCreated();
    if (engine) engine->Run(devices);
    return devices;
}

}  // namespace

AsyncDiscoveryDeviceList::AsyncDiscoveryDeviceList(QObject* parent) : QObject(parent) {
    Watch(RunInBackground<Devices>(RunnerPool(), [] { return Devices(); }));
    connect(SharedWatcher(), &QFutureWatcher<void>::finished, this, &AsyncDiscoveryDeviceList::Updated);
}

bool AsyncDiscoveryDeviceList::Update() {
    if (SharedWatcher()->isRunning()) return false;
    Watch(RunInBackground<Devices>(RunnerPool(), &Search));
    return true;
}

void AsyncDiscoveryDeviceList::WaitForResult() const { WatchedRun().future.waitForFinished(); }

std::vector<discovery::BasicDevice> AsyncDiscoveryDeviceList::DeviceList() const { return WatchedRun().result(); }
