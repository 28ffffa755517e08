#include "wizard/DeviceLookupDialog.h"

#include "ui_DeviceLookupDialog.h"
#include "window/RosterWindow.h"

DeviceLookupDialog::DeviceLookupDialog(RosterWindow* window, SearchDevices kind)
    : QDialog(window), ui_(new Ui::DeviceLookupDialog), window_(window), kind_(kind) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

DeviceLookupDialog::~DeviceLookupDialog() = default;
