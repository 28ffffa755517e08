// DeviceLookupDialog: the modal search for devices on the local network,
// whose finds the roster adds. This form shows an empty list; the full
// dialog over the discovery and introspection runners replaces it. GUI
// thread only.
#pragma once

#include <memory>

#include <QDialog>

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

    DeviceLookupDialog(RosterWindow* window, SearchDevices kind);
    ~DeviceLookupDialog() override;

private:
    std::unique_ptr<Ui::DeviceLookupDialog> ui_;
    RosterWindow* window_;
    SearchDevices kind_;
};
