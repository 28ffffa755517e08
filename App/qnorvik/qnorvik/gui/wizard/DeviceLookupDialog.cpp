#include "wizard/DeviceLookupDialog.h"

#include <algorithm>

#include <QDesktopServices>
#include <QMenu>
#include <QMovie>
#include <QTimer>
#include <QUrl>

#include "device_settings/DeviceSettingsDialog.h"
#include "roster/RosterTree.h"
#include "roster/RosterTreeDvrCategory.h"
#include "roster/RosterTreeIpcamCategory.h"
#include "startup/Log.h"
#include "startup/Resources.h"
#include "ui_DeviceLookupDialog.h"
#include "window/RosterWindow.h"
#include "wizard/AsyncDiscoveryDeviceList.h"
#include "wizard/DeviceInfoDialog.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

const char* KindIcon(int kind) {
    switch (kind) {
        case 2: return ":/qnorvik/wizard/app_resources/wizard/dvr_black_16x14px.png";
        case 0: return ":/qnorvik/wizard/app_resources/wizard/ip_camera_black_14x14px.png";
        default: return ":/qnorvik/wizard/app_resources/wizard/question.png";
    }
}

}  // namespace

class DeviceLookupDialog::Private {
public:
    Private(QObject* owner, RosterWindow* window, SearchDevices mode)
        : discoveryList(nullptr),
          window(window),
          ipcamCategory(boost::dynamic_pointer_cast<RosterTreeIpcamCategory>(
              window->GetRosterCategory(RosterWindow::CategoryIpCameras))),
          dvrCategory(boost::dynamic_pointer_cast<RosterTreeDvrCategory>(
              window->GetRosterCategory(RosterWindow::CategoryDvrs))),
          searchDevices(mode),
          wrapper(window->GetApplicationSettings()->ipCameras, window->GetApplicationSettings()->dvrs,
                  std::vector<discovery::BasicDevice>()),
          earlierSearchWait(owner) {}

    QMovie* movie = nullptr;
    AsyncDiscoveryDeviceList discoveryList;
    RosterWindow* window;
    boost::shared_ptr<RosterTreeIpcamCategory> ipcamCategory;
    boost::shared_ptr<RosterTreeDvrCategory> dvrCategory;
    SearchDevices searchDevices;
    DiscoveryDeviceWrapper wrapper;
    // A search started elsewhere ran when the dialog opened: its end starts
    // the dialog's own.
    bool waitingForEarlierSearch = false;
    // The search result shown: a choice rebuilds the entries from it (the
    // shared search may have started anew meanwhile, and its list would
    // block until that one ends).
    std::vector<discovery::BasicDevice> shownResult;
    QTimer earlierSearchWait;
};

DeviceLookupDialog::DeviceLookupDialog(RosterWindow* window, SearchDevices mode)
    : QDialog(window), ui_(new Ui::DeviceLookupDialog), d_(new Private(this, window, mode)) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    d_->movie = new QMovie(GetFileInResourceDirectory(QStringLiteral("animated_progress.gif")), QByteArray(), this);
    QHeaderView* header = ui_->deviceTree->header();
    for (int column : {0, 1}) {
        ui_->deviceTree->setColumnWidth(column, 20);
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // The other columns at least as wide as their titles, in any language.
    for (int column = 2; column < header->count(); ++column)
        header->resizeSection(column, std::max(header->sectionSize(column), header->sectionSizeHint(column)));
    d_->earlierSearchWait.setSingleShot(true);
    d_->earlierSearchWait.setInterval(kEarlierSearchWaitMs);

    connect(d_->movie, &QMovie::frameChanged, this, &DeviceLookupDialog::OnUpdateButton);
    connect(ui_->updateButton, &QPushButton::clicked, this, &DeviceLookupDialog::OnUpdate);
    connect(&d_->discoveryList, &AsyncDiscoveryDeviceList::Updated, this, &DeviceLookupDialog::OnDeviceListUpdated);
    connect(ui_->deviceTree, &QTreeWidget::customContextMenuRequested, this, &DeviceLookupDialog::OnContextMenu);
    connect(ui_->deviceTree, &QTreeWidget::activated, ui_->addCameraAction, &QAction::trigger);
    connect(ui_->addCameraAction, &QAction::triggered, this, &DeviceLookupDialog::OnChooseDevice);
    connect(ui_->gotoConfigPageAction, &QAction::triggered, this, &DeviceLookupDialog::OnGoToDeviceConfigurationPage);
    connect(ui_->deviceInfoAction, &QAction::triggered, this, &DeviceLookupDialog::OnDeviceInformation);
    connect(&d_->earlierSearchWait, &QTimer::timeout, this, [this] {
        QNORVIK_LOG(Warning) << "DeviceLookupDialog: an earlier search did not end within "
                             << kEarlierSearchWaitMs << " ms; the dialog stops waiting for it";
        StopWaitingForEarlierSearch();
    });

    EnableGuiElements(false);
    d_->movie->start();
    if (!d_->discoveryList.Update()) {
        // Blocking here would freeze the window for as long as the other
        // search takes; its end (Updated) starts this dialog's search.
        d_->waitingForEarlierSearch = true;
        d_->earlierSearchWait.start();
    }
}

DeviceLookupDialog::~DeviceLookupDialog() = default;

void DeviceLookupDialog::EnableGuiElements(bool enable) {
    ui_->updateButton->setEnabled(enable);
    ui_->deviceTree->setEnabled(enable);
    if (enable) {
        ui_->updateButton->setIcon(GetResourceIcon(QStringLiteral("reload.png")));
        ui_->updateButton->setText(tr("Update device list"));
    } else {
        ui_->updateButton->setText(tr("Device list is updating..."));
    }
}

void DeviceLookupDialog::StartSearch() {
    EnableGuiElements(false);
    d_->movie->start();
    d_->discoveryList.Update();
}

void DeviceLookupDialog::StopWaitingForEarlierSearch() {
    d_->waitingForEarlierSearch = false;
    d_->earlierSearchWait.stop();
    d_->movie->stop();
    EnableGuiElements(true);
}

void DeviceLookupDialog::OnUpdateButton() { ui_->updateButton->setIcon(QIcon(d_->movie->currentPixmap())); }

void DeviceLookupDialog::OnUpdate() { StartSearch(); }

void DeviceLookupDialog::OnDeviceListUpdated() {
    if (d_->waitingForEarlierSearch) {
        // The earlier search's result is not this dialog's: its own search
        // starts now (or waits on, should another one have begun meanwhile).
        if (!d_->discoveryList.Update()) return;
        d_->waitingForEarlierSearch = false;
        d_->earlierSearchWait.stop();
        return;
    }
    UpdateDeviceTree(d_->discoveryList.DeviceList());
    d_->movie->stop();
    EnableGuiElements(true);
}

void DeviceLookupDialog::UpdateDeviceTree(const std::vector<discovery::BasicDevice>& devices) {
    d_->shownResult = devices;
    d_->wrapper.UpdateDiscoveredDevices(devices);
    UpdateView();
}

void DeviceLookupDialog::UpdateView() {
    ui_->deviceTree->clear();
    std::vector<DiscoveryDeviceWrapper::DiscoveredDevice> shown;
    if (d_->searchDevices == SearchDvrs || d_->searchDevices == SearchIpCameras) {
        const bool dvrs = d_->searchDevices == SearchDvrs;
        for (const auto& e : d_->wrapper.Container())
            if (dvrs ? IsDvr(e.second.device) : IsIPCamera(e.second.device)) shown.push_back(e.second);
        std::stable_sort(shown.begin(), shown.end(), DiscoveryDeviceWrapper::SortOrder());
    } else {
        shown = d_->wrapper.Filter();
    }
    for (const auto& entry : shown) AddDeviceIntoTree(entry);
}

void DeviceLookupDialog::AddDeviceIntoTree(const DiscoveryDeviceWrapper::DiscoveredDevice& entry) {
    auto* item = new QTreeWidgetItem;
    item->setIcon(0, QIcon(QString::fromLatin1(KindIcon(entry.settings.device.type))));
    if (entry.device.configured) item->setIcon(1, GetResourceIcon(QStringLiteral("added-device.png")));
    item->setText(2, entry.device.deviceName.empty() ? tr("Unknown device") : Q(entry.device.deviceName));
    item->setText(3, Q(entry.device.presentation));
    item->setText(4, Q(entry.device.modelDesc));
    item->setData(0, Qt::UserRole, Q(entry.device.ipAddr));
    item->setData(0, Qt::UserRole + 1, QVariant::fromValue(entry.settings));
    item->setData(0, Qt::UserRole + 2, QVariant::fromValue(entry.device));
    ui_->deviceTree->addTopLevelItem(item);
}

bool DeviceLookupDialog::GetCurrentDiscoveryDevice(discovery::BasicDevice* device) const {
    const QTreeWidgetItem* item = ui_->deviceTree->currentItem();
    if (!item) return false;
    *device = item->data(0, Qt::UserRole + 2).value<discovery::BasicDevice>();
    return true;
}

bool DeviceLookupDialog::GetCurrentDiscoveryDevice(Settings* settings) const {
    const QTreeWidgetItem* item = ui_->deviceTree->currentItem();
    if (!item) return false;
    *settings = item->data(0, Qt::UserRole + 1).value<Settings>();
    return true;
}

void DeviceLookupDialog::OnContextMenu(const QPoint& point) {
    discovery::BasicDevice device;
    if (!GetCurrentDiscoveryDevice(&device)) return;
    ui_->gotoConfigPageAction->setEnabled(IsBrowsableUrl(Q(device.presentation)));
    ui_->addCameraAction->setText(device.configured ? tr("Settings...") : tr("Add..."));
    QMenu menu(ui_->deviceTree);
    menu.addAction(ui_->addCameraAction);
    menu.addSeparator();
    menu.addAction(ui_->gotoConfigPageAction);
    menu.addAction(ui_->deviceInfoAction);
    menu.exec(ui_->deviceTree->viewport()->mapToGlobal(point));
}

void DeviceLookupDialog::OnChooseDevice() {
    Settings record;
    if (!GetCurrentDiscoveryDevice(&record)) return;
    ApplicationSettings* settings = d_->window->GetApplicationSettings();
    bool keep = false;
    discovery::BasicDevice::Type keptType = discovery::BasicDevice::Unknown;
    if (record.device.type == 2) {
        if (d_->dvrCategory) {
            ApplicationSettings::Dvr dvr;
            SettingsConverter::ConvertTo(record, dvr);
            dvr.useDvr = true;
            d_->dvrCategory->AddDvr(dvr, true);
        }
    } else if (record.device.type == 0) {
        if (d_->ipcamCategory) {
            ApplicationSettings::IpCamera camera;
            SettingsConverter::ConvertTo(record, camera);
            camera.useCamera = true;
            d_->ipcamCategory->AddIpCamera(camera, true);
        }
    } else {
        // The kind is chosen in the dialog, so the id comes from the
        // generator of that kind once it is accepted; a cancelled dialog
        // takes none.
        if (!record.device.archiveId.IsValid()) record.device.archiveId = RosterTree::DefaultArchiveId(settings);
        DeviceSettingsDialog dialog(settings, d_->window);
        dialog.setWindowTitle(tr("Settings"));
        dialog.SetSettings(record);
        if (dialog.exec() == QDialog::Accepted) {
            const int kind = dialog.GetDeviceType();
            if (kind == 2 && d_->dvrCategory) {
                ApplicationSettings::Dvr dvr;
                dialog.GetSettings(dvr);
                dvr.useDvr = true;
                if (!dvr.id.IsValid()) dvr.id = settings->general.dvrIds.GenerateId();
                d_->dvrCategory->AddNewDvr(dvr);
            } else if (kind == 0 && d_->ipcamCategory) {
                ApplicationSettings::IpCamera camera;
                dialog.GetSettings(camera);
                camera.useCamera = true;
                if (!camera.id.IsValid()) camera.id = settings->general.cameraIds.GenerateId();
                d_->ipcamCategory->AddNewIpCamera(camera);
            }
        } else {
            record = dialog.GetSettings();
            const int kind = dialog.GetDeviceType();
            keep = kind == 0 || kind == 2;
            keptType = kind == 2 ? discovery::BasicDevice::Dvr : discovery::BasicDevice::Camera;
        }
    }
    d_->wrapper.UpdateDiscoveredDevices(d_->shownResult);
    if (keep) d_->wrapper.UpdateDevices(record, keptType);
    UpdateView();
}

void DeviceLookupDialog::OnGoToDeviceConfigurationPage() {
    discovery::BasicDevice device;
    if (!GetCurrentDiscoveryDevice(&device) || device.presentation.empty()) return;
    const QString url = Q(device.presentation);
    if (!IsBrowsableUrl(url)) {
        QNORVIK_LOG(Warning) << "DeviceLookupDialog: the configuration page of " << device.ipAddr
                             << " is not an http or https address; it is not opened";
        return;
    }
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

void DeviceLookupDialog::OnDeviceInformation() {
    discovery::BasicDevice device;
    if (!GetCurrentDiscoveryDevice(&device)) return;
    DeviceInfoDialog dialog(this, device);
    dialog.exec();
}
