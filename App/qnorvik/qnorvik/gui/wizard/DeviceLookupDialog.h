// DeviceLookupDialog: the modal search for devices on the local network.
// It lists what the search found in a tree (configured devices marked),
// shows a device's details, opens its configuration page in the browser
// and adds a chosen device through the main window's roster categories
// after the device settings dialog.
//
// Searches are shared by the process (AsyncDiscoveryDeviceList): the end of
// any search refreshes every open lookup dialog. A dialog opened while an
// earlier search still runs waits for it without blocking (at most
// kEarlierSearchWaitMs; Close ends the wait), then runs its own search and
// shows that one's result. Texts from the network are shown as plain text;
// only http and https configuration pages are opened. GUI thread only.
#pragma once

#include <memory>
#include <vector>

#include <QDialog>

#include "wizard/DiscoveryDeviceWrapper.h"

class QModelIndex;
class QPoint;
class RosterWindow;
namespace Ui {
class DeviceLookupDialog;
}

class DeviceLookupDialog : public QDialog {
    Q_OBJECT

public:
    // What the caller looks for: the IP camera category 0, the DVR/NVR
    // category 1, the main window 2.
    enum SearchDevices { SearchIpCameras = 0, SearchDvrs = 1, SearchAll = 2 };

    static constexpr int kEarlierSearchWaitMs = 60000;

    DeviceLookupDialog(RosterWindow* window, SearchDevices mode);
    ~DeviceLookupDialog() override;

    void UpdateDeviceTree(const std::vector<discovery::BasicDevice>& devices);

public slots:
    void OnUpdate();
    void OnUpdateButton();
    void OnDeviceListUpdated();
    void OnContextMenu(const QPoint& point);
    void OnChooseDevice();
    void OnGoToDeviceConfigurationPage();
    void OnDeviceInformation();

private:
    void EnableGuiElements(bool enable);
    void StartSearch();
    void StopWaitingForEarlierSearch();
    void UpdateView();
    void AddDeviceIntoTree(const DiscoveryDeviceWrapper::DiscoveredDevice& entry);
    bool GetCurrentDiscoveryDevice(discovery::BasicDevice* device) const;
    bool GetCurrentDiscoveryDevice(Settings* settings) const;

    class Private;
    std::unique_ptr<Ui::DeviceLookupDialog> ui_;
    std::unique_ptr<Private> d_;
};
