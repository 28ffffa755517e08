#include "wizard/AsyncDiscoveryDeviceList.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "cc_cdi/discovery/engine.h"
#include "wizard/AsyncUpdater.h"

namespace {

typedef std::vector<discovery::BasicDevice> Devices;

// The process's one watched search, made on first use and gone with the
// application object.
QFutureWatcher<Devices>* SharedWatcher() {
    static QPointer<QFutureWatcher<Devices>> watcher;
    if (!watcher) watcher = new QFutureWatcher<Devices>(QCoreApplication::instance());
    return watcher;
}

Devices Search() {
    Devices devices;
    const boost::shared_ptr<cc_discovery::Discovery> engine = cc_discovery::Discovery::InstanceIfCreated();
    if (engine) engine->Run(devices);
    return devices;
}

}  // namespace

AsyncDiscoveryDeviceList::AsyncDiscoveryDeviceList(QObject* parent) : QObject(parent) {
    QFutureWatcher<Devices>* watcher = SharedWatcher();
    watcher->setFuture(QtConcurrent::run(RunnerPool(), [] { return Devices(); }));
    connect(watcher, &QFutureWatcher<Devices>::finished, this, &AsyncDiscoveryDeviceList::Updated);
}

bool AsyncDiscoveryDeviceList::Update() {
    QFutureWatcher<Devices>* watcher = SharedWatcher();
    if (watcher->isRunning()) return false;
    watcher->setFuture(QtConcurrent::run(RunnerPool(), &Search));
    return true;
}

void AsyncDiscoveryDeviceList::WaitForResult() const { SharedWatcher()->waitForFinished(); }

std::vector<discovery::BasicDevice> AsyncDiscoveryDeviceList::DeviceList() const {
    return SharedWatcher()->future().result();
}
