// AsyncDiscoveryDeviceList: a LAN search run in the background for the
// setup wizard and the device lookup dialog. Every instance watches the one
// search of the process: Update() starts it (false, starting nothing, while
// one runs), and each living instance emits Updated() when it ends and then
// reads the same list. A new instance points the shared watch at an empty
// run of its own, so its first Updated() comes with an empty list and an
// earlier search's result is no longer delivered.
//
// The search goes to the discovery engine that start-up keeps for the whole
// run (it exists before any server core, during the first-run wizard); with
// no engine, or while a core holds exclusive access, the list stays empty.
// Runs on the desktop's worker pool. GUI thread only; WaitForResult() and
// DeviceList() block until the watched run ends.
#pragma once

#include <vector>

#include <QObject>

#include "cc_cdi/discovery/discovery.h"

class AsyncDiscoveryDeviceList : public QObject {
    Q_OBJECT

public:
    explicit AsyncDiscoveryDeviceList(QObject* parent);
    ~AsyncDiscoveryDeviceList() override;

    bool Update();
    void WaitForResult() const;
    std::vector<discovery::BasicDevice> DeviceList() const;

signals:
    void Updated();
};
