// DeviceInfoDialog: the read-only details a LAN search learnt of one
// device. Everything it shows came from the network: texts are shown as
// they are (never as markup), and only http and https addresses become
// links, which open in the system's browser. GUI thread only.
#pragma once

#include <memory>

#include <QDialog>

#include "cc_cdi/discovery/discovery.h"

namespace Ui {
class DeviceInfoDialog;
}

// The URL text (read in tolerant mode) is an http or https address with a
// host: the only kind a device's text may open in the browser.
bool IsBrowsableUrl(const QString& url);

class DeviceInfoDialog : public QDialog {
    Q_OBJECT

public:
    DeviceInfoDialog(QWidget* parent, const discovery::BasicDevice& device);
    ~DeviceInfoDialog() override;

private:
    std::unique_ptr<Ui::DeviceInfoDialog> ui_;
};
