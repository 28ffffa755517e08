#include "wizard/SetupWizardCameraListPage.h"

#include <algorithm>
#include <map>

#include <QMessageBox>
#include <QMovie>
#include <QSet>
#include <QStandardItemModel>
#include <QUrl>

#include "device_db/audio_input/audio_input.h"
#include "device_settings/DeviceSettingsDialog.h"
#include "roster/RosterTree.h"
#include "ui_SetupWizardCameraListPage.h"
#include "webcam/webcam.h"
#include "wizard/AsyncDiscoveryDeviceList.h"
#include "wizard/DiscoveryDeviceWrapper.h"

namespace {

const char* const kWebcamIcon = ":/qnorvik/wizard/app_resources/wizard/web_camera_black_14x14px.png";
const char* const kDvrIcon = ":/qnorvik/wizard/app_resources/wizard/dvr_black_16x14px.png";
const char* const kIpCameraIcon = ":/qnorvik/wizard/app_resources/wizard/ip_camera_black_14x14px.png";
const char* const kUnknownIcon = ":/qnorvik/wizard/app_resources/wizard/question.png";

template <class T>
struct DiscoverableDevice {
    T item;
    bool discovered;
};

QString UrlHost(const QString& url) { return QUrl(url, QUrl::TolerantMode).host(QUrl::FullyDecoded); }

QStandardItem* NewRow(const QIcon& icon) {
    auto* item = new QStandardItem(icon, QString());
    item->setCheckable(true);
    item->setEditable(false);
    return item;
}

Qt::CheckState Check(bool on) { return on ? Qt::Checked : Qt::Unchecked; }

}  // namespace

class SetupWizardCameraListPage::Private {
public:
    explicit Private(ApplicationSettings* settings) : settings(settings), discoveryList(nullptr) {}

    int WebcamsSize() const { return static_cast<int>(webcams.size()); }
    int DvrsSize() const { return static_cast<int>(dvrs.size()); }
    int IpcamsSize() const { return static_cast<int>(ipCameras.size()); }
    int UnknownSize() const { return static_cast<int>(unknownDevices.size()); }
    int WebcamsPos(int i) const { return i; }
    int DvrsPos(int i) const { return WebcamsSize() + i; }
    int IpcamsPos(int i) const { return WebcamsSize() + DvrsSize() + i; }
    int UnknownPos(int i) const { return WebcamsSize() + DvrsSize() + IpcamsSize() + i; }
    bool IsWebCamera(int row) const { return row >= 0 && row < WebcamsSize(); }
    bool IsDvr(int row) const { return row >= WebcamsSize() && row < DvrsPos(DvrsSize()); }
    bool IsIpCamera(int row) const { return row >= DvrsPos(DvrsSize()) && row < IpcamsPos(IpcamsSize()); }
    // The names of the listed cameras and DVRs/NVRs but the camera at
    // `except` (its index among the cameras): the settings hold them only
    // once the page is left.
    QStringList ListedNames(int except) const {
        QStringList names;
        for (size_t i = 0; i < ipCameras.size(); ++i)
            if (static_cast<int>(i) != except) names << ipCameras[i].item.name;
        for (const auto& e : dvrs) names << e.item.name;
        return names;
    }
    // The device dialog on a camera of the list (at index, -1 for a new
    // one); true, with the edited record, when it was accepted.
    bool EditIpCamera(ApplicationSettings::IpCamera* camera, int index, QWidget* parent) const {
        DeviceSettingsDialog dialog(settings, parent);
        dialog.SetOtherDeviceNames(ListedNames(index));
        dialog.SetSettings(*camera);
        if (dialog.exec() != QDialog::Accepted) return false;
        dialog.GetSettings(camera);
        return true;
    }
    bool IsUnknown(int row) const { return row >= IpcamsPos(IpcamsSize()) && row < UnknownPos(UnknownSize()); }

    // A row's text and check box (a webcam's colour too: row is its index,
    // which tells whether it is present).
    void UpdateWebCameraListItem(QStandardItem* item, int row, const ApplicationSettings::WebCamera& webcam);
    void UpdateDvrListItem(QStandardItem* item, const ApplicationSettings::Dvr& dvr);
    void UpdateIpCameraListItem(QStandardItem* item, const ApplicationSettings::IpCamera& camera);
    void UpdateUnknownListItem(QStandardItem* item, const discovery::BasicDevice& device);
    void DeleteFoundedCameras();
    void DeleteFoundedDvrs();
    void DeleteFoundedUnknownDevices() { unknownDevices.clear(); }
    // Present webcams from the enumeration, new ones appended; nothing
    // changes when the webcams cannot be listed.
    void EnumerateWebcams();
    void PairAudioInput(ApplicationSettings::WebCamera* webcam) const;

    ApplicationSettings* settings;
    std::vector<device_db::audio_input::DeviceInfo> audioInputs;
    QStandardItemModel* model = nullptr;
    // One icon per kind of row, shared by its rows.
    std::map<const char*, QIcon> icons;
    const QIcon& Icon(const char* path) {
        auto known = icons.find(path);
        if (known == icons.end()) known = icons.emplace(path, QIcon(QString::fromLatin1(path))).first;
        return known->second;
    }
    bool searching = false;
    // The page's search has been handed to the shared watch (a refused
    // start waits for the run watched then, and starts when it ends).
    bool searchStarted = false;
    AsyncDiscoveryDeviceList discoveryList;
    std::vector<ApplicationSettings::WebCamera> webcams;
    std::vector<bool> webcamPresent;
    std::vector<DiscoverableDevice<ApplicationSettings::IpCamera>> ipCameras;
    std::vector<DiscoverableDevice<ApplicationSettings::Dvr>> dvrs;
    std::vector<discovery::BasicDevice> unknownDevices;
    // Devices the last search reported: without any (and no webcam here),
    // the list holds only what was configured or added by hand.
    int found = 0;
    QMovie* spinner = nullptr;
    // Rows are being rewritten: their check changes are not the user's.
    bool updatingRows = false;
};

void SetupWizardCameraListPage::Private::EnumerateWebcams() {
    std::vector<boost::shared_ptr<webcam::Webcam>> devices;
    if (!webcam::Webcam::EnumDevices(&devices)) return;
    std::vector<ApplicationSettings::WebCamera> copy = webcams;
    std::vector<bool> present(copy.size(), false);
    for (const auto& device : devices) {
        QString path = QString::fromStdWString(device->GetDevicePath());
        const int nul = path.indexOf(QChar(0));
        if (nul >= 0) path.truncate(nul);
        bool known = false;
        for (size_t i = 0; i < copy.size(); ++i) {
            if (copy[i].devicePath != path) continue;
            present[i] = known = true;
            break;
        }
        if (known) continue;
        ApplicationSettings::WebCamera webcam;
        webcam.name = QString::fromStdWString(device->GetName());
        webcam.devicePath = path;
        copy.push_back(webcam);
        present.push_back(true);
    }
    webcams.swap(copy);
    webcamPresent.swap(present);
}

void SetupWizardCameraListPage::Private::PairAudioInput(ApplicationSettings::WebCamera* webcam) const {
    if (audioInputs.empty()) {
        webcam->audioInputIndex = -1;
        webcam->audioInputName.clear();
        return;
    }
    // The first word of the name: empty for a name that begins with a blank,
    // which every input's name contains.
    const std::string word = webcam->name.split(QLatin1Char(' '), Qt::KeepEmptyParts).first().toStdString();
    const device_db::audio_input::DeviceInfo* chosen = &audioInputs.back();
    for (const auto& input : audioInputs) {
        if (input.name.find(word) == std::string::npos) continue;
        chosen = &input;
        break;
    }
    webcam->audioInputIndex = chosen->index;
    webcam->audioInputName = QString::fromStdString(chosen->name);
}

void SetupWizardCameraListPage::Private::UpdateWebCameraListItem(QStandardItem* item, int row,
                                                                 const ApplicationSettings::WebCamera& webcam) {
    if (!item) return;
    item->setText(webcam.name);
    item->setCheckState(Check(webcam.useCamera));
    const bool present = static_cast<size_t>(row) >= webcamPresent.size() || webcamPresent[row];
    item->setForeground(QColor(0, 0, 0, present ? 255 : 130));
}

void SetupWizardCameraListPage::Private::UpdateDvrListItem(QStandardItem* item, const ApplicationSettings::Dvr& dvr) {
    if (!item) return;
    item->setText(dvr.name + QStringLiteral(" (") + dvr.ip + QStringLiteral(")"));
    item->setCheckState(Check(dvr.useDvr));
}

void SetupWizardCameraListPage::Private::UpdateIpCameraListItem(QStandardItem* item,
                                                                const ApplicationSettings::IpCamera& camera) {
    if (!item) return;
    item->setText(camera.name + QStringLiteral(" (") + UrlHost(camera.streamHigh.url) + QStringLiteral(")"));
    item->setCheckState(Check(camera.useCamera));
}

void SetupWizardCameraListPage::Private::UpdateUnknownListItem(QStandardItem* item,
                                                               const discovery::BasicDevice& device) {
    if (!item) return;
    item->setText(QString::fromStdString(device.deviceName) + QStringLiteral(" (") +
                  QString::fromStdString(device.ipAddr) + QStringLiteral(")"));
    item->setCheckState(Qt::Unchecked);
}

void SetupWizardCameraListPage::Private::DeleteFoundedCameras() {
    std::vector<DiscoverableDevice<ApplicationSettings::IpCamera>> kept;
    for (const auto& e : ipCameras)
        if (!e.discovered || e.item.useCamera) kept.push_back(e);
    ipCameras.swap(kept);
}

void SetupWizardCameraListPage::Private::DeleteFoundedDvrs() {
    std::vector<DiscoverableDevice<ApplicationSettings::Dvr>> kept;
    for (const auto& e : dvrs)
        if (!e.discovered || e.item.useDvr) kept.push_back(e);
    dvrs.swap(kept);
}

SetupWizardCameraListPage::SetupWizardCameraListPage(ApplicationSettings* settings, QWidget* parent,
                                                     const QString& title, const QPixmap& pixmap,
                                                     unsigned short stepCount, unsigned short step, bool animate)
    : QWizardPage(parent), ui_(new Ui::SetupWizardCameraListPage), d_(new Private(settings)) {
    ui_->setupUi(this);
    d_->model = new QStandardItemModel(this);
    ui_->camList->setModel(d_->model);
    ui_->camList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(d_->model, &QStandardItemModel::itemChanged, this, &SetupWizardCameraListPage::OnCameraChecked);
    connect(&d_->discoveryList, &AsyncDiscoveryDeviceList::Updated, this, &SetupWizardCameraListPage::OnSearchFinished);
    connect(ui_->camList, &QListView::doubleClicked, this, &SetupWizardCameraListPage::OnModifyCamera);
    connect(ui_->updateCamListBtn, &QPushButton::clicked, this, &SetupWizardCameraListPage::SearchCameras);
    connect(ui_->addIpcamBtn, &QPushButton::clicked, this, &SetupWizardCameraListPage::OnAddIpCamera);
    connect(ui_->addDvrBtn, &QPushButton::clicked, this, &SetupWizardCameraListPage::OnAddDvr);
    connect(ui_->notFoundLabel, &QLabel::linkActivated, this, &SetupWizardCameraListPage::OnLinkActivated);
    connect(ui_->foundLabel, &QLabel::linkActivated, this, &SetupWizardCameraListPage::OnLinkActivated);
    d_->spinner = new QMovie(QStringLiteral(":/qnorvik/wizard/app_resources/wizard/spinner.gif"), QByteArray(), this);
    ui_->spinnerLabel->setMovie(d_->spinner);
    ui_->headerWidget->init(title, pixmap, stepCount, step, animate);

    d_->webcams = settings->webCameras;
    d_->webcamPresent.assign(d_->webcams.size(), true);
    // The channel cameras go into their DVRs' channel maps: the page lists
    // stand-alone cameras only.
    for (ApplicationSettings::Dvr& dvr : settings->dvrs) {
        const std::pair<const std::map<utils::EntityId, QString>*, std::map<QString, ApplicationSettings::IpCamera>*>
            maps[] = {{&dvr.streams, &dvr.channelCameras}, {&dvr.disabledStreams, &dvr.disabledChannelCameras}};
        for (const auto& m : maps) {
            for (const auto& channel : *m.first) {
                auto it = std::find_if(settings->ipCameras.begin(), settings->ipCameras.end(),
                                       [&](const ApplicationSettings::IpCamera& c) { return c.id == channel.first; });
                if (it == settings->ipCameras.end()) continue;
                (*m.second)[channel.second] = *it;
                settings->ipCameras.erase(it);
            }
        }
    }
    for (const auto& camera : settings->ipCameras) d_->ipCameras.push_back({camera, false});
    for (const auto& dvr : settings->dvrs) d_->dvrs.push_back({dvr, false});
}

SetupWizardCameraListPage::~SetupWizardCameraListPage() = default;

void SetupWizardCameraListPage::initializePage() { SearchCameras(); }

bool SetupWizardCameraListPage::isComplete() const { return !d_->searching; }

int SetupWizardCameraListPage::nextId() const { return 6; }

void SetupWizardCameraListPage::SearchCameras() {
    if (d_->searching) return;
    d_->searching = true;
    emit completeChanged();
    ui_->addIpcamBtn->setEnabled(false);
    ui_->addDvrBtn->setEnabled(false);
    ui_->updateCamListBtn->hide();
    OnUpdateCamList();
    ShowSearching();
    d_->searchStarted = d_->discoveryList.Update();
}

void SetupWizardCameraListPage::OnSearchFinished() {
    if (!d_->searching) return;
    if (!d_->searchStarted) {
        // The run that ended was not the page's search (the watch's empty
        // first run, or a search started before the page's): start it now.
        d_->searchStarted = d_->discoveryList.Update();
        return;
    }
    GetDiscoveredCameras();
    d_->searching = false;
    d_->searchStarted = false;
    emit completeChanged();
    ui_->updateCamListBtn->show();
    ui_->addIpcamBtn->setEnabled(true);
    ui_->addDvrBtn->setEnabled(true);
    OnUpdateCamList();
}

void SetupWizardCameraListPage::OnUpdateCamList() {
    const bool wasUpdating = d_->updatingRows;
    d_->updatingRows = true;
    d_->model->removeRows(0, d_->model->rowCount());
    d_->audioInputs = device_db::audio_input::GetDeviceInfoList();
    d_->EnumerateWebcams();
    const utils::EntityId archive = RosterTree::DefaultArchiveId(d_->settings);
    for (auto& webcam : d_->webcams)
        if (!webcam.archiveId.IsValid()) webcam.archiveId = archive;
    const int present = static_cast<int>(std::count(d_->webcamPresent.begin(), d_->webcamPresent.end(), true));
    if (d_->found + present > 0)
        ShowFound();
    else
        ShowNotFound();
    if (d_->WebcamsSize() + d_->DvrsSize() + d_->IpcamsSize() + d_->UnknownSize() > 0) {
        // The rows are made first and go into the model at once: one
        // insertion for the view to lay out, however many devices.
        QList<QStandardItem*> rows;
        auto add = [&](const char* icon) {
            rows << NewRow(d_->Icon(icon));
            return rows.back();
        };
        for (size_t i = 0; i < d_->webcams.size(); ++i) {
            d_->PairAudioInput(&d_->webcams[i]);
            d_->UpdateWebCameraListItem(add(kWebcamIcon), static_cast<int>(i), d_->webcams[i]);
        }
        for (const auto& e : d_->dvrs) d_->UpdateDvrListItem(add(kDvrIcon), e.item);
        for (const auto& e : d_->ipCameras) d_->UpdateIpCameraListItem(add(kIpCameraIcon), e.item);
        for (const auto& device : d_->unknownDevices) d_->UpdateUnknownListItem(add(kUnknownIcon), device);
        d_->model->invisibleRootItem()->appendRows(rows);
    }
    d_->updatingRows = wasUpdating;
}

void SetupWizardCameraListPage::GetDiscoveredCameras() {
    d_->DeleteFoundedCameras();
    d_->DeleteFoundedDvrs();
    d_->DeleteFoundedUnknownDevices();
    d_->found = 0;
    const std::vector<ApplicationSettings::IpCamera> noCameras;
    const std::vector<ApplicationSettings::Dvr> noDvrs;
    const DiscoveryDeviceWrapper wrapper(noCameras, noDvrs, d_->discoveryList.DeviceList());
    // The addresses already listed, so that a search of many devices is not
    // matched against the list once per device.
    QSet<QString> dvrAddresses, cameraHosts;
    for (const auto& e : d_->dvrs) dvrAddresses.insert(e.item.ip);
    for (const auto& e : d_->ipCameras) cameraHosts.insert(UrlHost(e.item.streamHigh.url));
    for (const auto& entry : wrapper.Filter()) {
        const int kind = entry.settings.device.type;
        if (kind == 1) continue;
        ++d_->found;
        ApplicationSettings::Dvr dvr;
        ApplicationSettings::IpCamera camera;
        if (kind == 2 || kind == -1) {
            SettingsConverter::ConvertTo(entry.settings, dvr);
            dvr.useDvr = false;
        }
        if (kind == 0 || kind == -1) {
            SettingsConverter::ConvertTo(entry.settings, camera);
            camera.useCamera = false;
        }
        if (kind == 2) {
            if (!dvrAddresses.contains(dvr.ip)) {
                dvrAddresses.insert(dvr.ip);
                d_->dvrs.push_back({dvr, true});
            }
        } else if (kind == 0) {
            const QString host = UrlHost(camera.streamHigh.url);
            if (!cameraHosts.contains(host)) {
                cameraHosts.insert(host);
                d_->ipCameras.push_back({camera, true});
            }
        } else if (!dvrAddresses.contains(dvr.ip) && !cameraHosts.contains(UrlHost(camera.streamHigh.url))) {
            d_->unknownDevices.push_back(entry.device);
        }
    }
}

void SetupWizardCameraListPage::OnCameraChecked(QStandardItem* item) {
    if (d_->updatingRows || !item) return;
    d_->updatingRows = true;
    int row = item->row();
    const bool checked = item->checkState() == Qt::Checked;
    if (d_->IsWebCamera(row)) {
        d_->webcams[row].useCamera = checked;
    } else if (d_->IsDvr(row)) {
        auto& e = d_->dvrs[row - d_->DvrsPos(0)];
        if (!e.discovered)
            e.item.useDvr = checked;
        else if (checked)
            OnModifyDvr(row);
        else
            e.item.useDvr = false;
        d_->UpdateDvrListItem(d_->model->item(row), d_->dvrs[row - d_->DvrsPos(0)].item);
    } else if (d_->IsIpCamera(row)) {
        auto& e = d_->ipCameras[row - d_->IpcamsPos(0)];
        if (!e.discovered)
            e.item.useCamera = checked;
        else if (checked)
            OnModifyIpCamera(row);
        else
            e.item.useCamera = false;
        d_->UpdateIpCameraListItem(d_->model->item(row), d_->ipCameras[row - d_->IpcamsPos(0)].item);
    } else if (d_->IsUnknown(row) && checked) {
        OnModifyUnknown(row);
    }
    d_->updatingRows = false;
    SetSelection(row);
}

void SetupWizardCameraListPage::OnModifyCamera(QModelIndex index) {
    if (!index.isValid()) return;
    const bool wasUpdating = d_->updatingRows;
    d_->updatingRows = true;
    int row = index.row();
    if (d_->IsWebCamera(row))
        OnModifyWebCamera(row);
    else if (d_->IsDvr(row))
        OnModifyDvr(row);
    else if (d_->IsIpCamera(row))
        OnModifyIpCamera(row);
    else if (d_->IsUnknown(row))
        OnModifyUnknown(row);
    d_->updatingRows = wasUpdating;
    SetSelection(row);
}

bool SetupWizardCameraListPage::OnModifyWebCamera(int row) {
    ApplicationSettings::WebCamera& webcam = d_->webcams[row];
    if (!RosterTree::GetSettingsFromDialog(&webcam, d_->settings, this, RosterTree::CameraSettingsTitle())) return false;
    d_->UpdateWebCameraListItem(d_->model->item(row), row, webcam);
    return true;
}

bool SetupWizardCameraListPage::OnModifyDvr(int row) {
    const int index = row - d_->DvrsPos(0);
    ApplicationSettings::Dvr copy = d_->dvrs[index].item;
    if (d_->dvrs[index].discovered) copy.useDvr = true;
    if (!RosterTree::GetSettingsFromDialog(&copy, d_->settings, this, RosterTree::DvrSettingsTitle())) return false;
    d_->dvrs[index] = {copy, false};
    d_->UpdateDvrListItem(d_->model->item(row), copy);
    return true;
}

bool SetupWizardCameraListPage::OnModifyIpCamera(int row) {
    const int index = row - d_->IpcamsPos(0);
    ApplicationSettings::IpCamera copy = d_->ipCameras[index].item;
    if (d_->ipCameras[index].discovered) copy.useCamera = true;
    if (!copy.archiveId.IsValid()) copy.archiveId = RosterTree::DefaultArchiveId(d_->settings);
    if (!d_->EditIpCamera(&copy, index, this)) return false;
    d_->ipCameras[index] = {copy, false};
    d_->UpdateIpCameraListItem(d_->model->item(row), copy);
    return true;
}

bool SetupWizardCameraListPage::OnModifyUnknown(int& row) {
    const int index = row - d_->UnknownPos(0);
    const discovery::BasicDevice found = d_->unknownDevices[index];
    Settings record;
    record.device.type = -1;
    record.device.ip = QString::fromStdString(found.ipAddr);
    record.device.name = QString::fromStdString(found.deviceName);
    record.device.manufacturer = QString::fromStdString(found.manuf);
    record.device.model = QString::fromStdString(found.model);
    // The service address the search found: without it the dialog could not
    // ask a device that serves elsewhere than port 80 what it is.
    if (found.httpPort > 0) record.device.specificControlPort = static_cast<unsigned>(found.httpPort);
    record.device.specificControlHttps = found.useHttps;
    record.device.archiveId = record.device.localArchiveId = RosterTree::DefaultArchiveId(d_->settings);

    DeviceSettingsDialog dialog(d_->settings, this);
    dialog.setWindowTitle(tr("Settings"));
    dialog.SetSettings(record);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    const int kind = dialog.GetDeviceType();
    auto unknown = d_->unknownDevices.begin() + index;
    if (accepted) {
        if (kind == 0) {
            ApplicationSettings::IpCamera camera;
            dialog.GetSettings(camera);
            camera.useCamera = true;
            d_->unknownDevices.erase(unknown);
            d_->ipCameras.push_back({camera, false});
            row = d_->IpcamsPos(d_->IpcamsSize() - 1);
        } else if (kind == 2) {
            ApplicationSettings::Dvr dvr;
            dialog.GetSettings(dvr);
            dvr.useDvr = true;
            d_->unknownDevices.erase(unknown);
            d_->dvrs.push_back({dvr, false});
            row = d_->DvrsPos(d_->DvrsSize() - 1);
        }
    } else {
        // What the user typed stays with the device.
        const Settings typed = dialog.GetSettings();
        discovery::BasicDevice copy = found;
        ApplyEditedSettings(typed, &copy);
        if (kind == 0) {
            copy.type = discovery::BasicDevice::Camera;
            ApplicationSettings::IpCamera camera = ConvertDeviceToIpCamera(copy);
            camera.useCamera = false;
            d_->unknownDevices.erase(unknown);
            d_->ipCameras.push_back({camera, true});
            row = d_->IpcamsPos(d_->IpcamsSize() - 1);
        } else if (kind == 2) {
            copy.type = discovery::BasicDevice::Dvr;
            ApplicationSettings::Dvr dvr = ConvertDeviceToDvr(copy);
            dvr.useDvr = false;
            d_->unknownDevices.erase(unknown);
            d_->dvrs.push_back({dvr, true});
            row = d_->DvrsPos(d_->DvrsSize() - 1);
        } else {
            copy.type = discovery::BasicDevice::Unknown;
            *unknown = copy;
        }
    }
    OnUpdateCamList();
    return accepted;
}

void SetupWizardCameraListPage::OnAddIpCamera() {
    ApplicationSettings::IpCamera camera = RosterTree::HandAddedIpCamera();
    camera.id = d_->settings->general.cameraIds.GenerateId();
    if (!d_->EditIpCamera(&camera, -1, this)) {
        d_->settings->general.cameraIds.EraseId(camera.id);
        return;
    }
    d_->ipCameras.push_back({camera, false});
    OnUpdateCamList();
    SetSelection(d_->IpcamsPos(d_->IpcamsSize() - 1));
}

void SetupWizardCameraListPage::OnAddDvr() {
    ApplicationSettings::Dvr dvr;
    dvr.manufacturer = QStringLiteral("Hikvision");
    dvr.lockedChoice = 0;
    dvr.id = d_->settings->general.dvrIds.GenerateId();
    if (!RosterTree::GetSettingsFromDialog(&dvr, d_->settings, this, RosterTree::DvrSettingsTitle())) {
        d_->settings->general.dvrIds.EraseId(dvr.id);
        return;
    }
    d_->dvrs.push_back({dvr, false});
    OnUpdateCamList();
    SetSelection(d_->DvrsPos(d_->DvrsSize() - 1));
}

void SetupWizardCameraListPage::OnLinkActivated(QString link) {
    if (link == QLatin1String("search"))
        SearchCameras();
    else if (link == QLatin1String("add"))
        OnAddIpCamera();
}

bool SetupWizardCameraListPage::validatePage() {
    OnSearchFinished();
    ApplicationSettings* s = d_->settings;
    s->webCameras = d_->webcams;
    s->ipCameras.clear();
    for (const auto& e : d_->ipCameras)
        if (!e.discovered) s->ipCameras.push_back(e.item);
    s->dvrs.clear();
    for (const auto& e : d_->dvrs)
        if (!e.discovered) s->dvrs.push_back(e.item);
    if (d_->webcams.empty() && d_->ipCameras.empty() && d_->dvrs.empty()) return true;
    bool used = false;
    for (const auto& w : s->webCameras) used = used || w.useCamera;
    for (const auto& c : s->ipCameras) used = used || c.useCamera;
    for (const auto& d : s->dvrs) used = used || d.useDvr;
    if (used) return true;
    return QMessageBox::question(this, tr("Warning"),
                                 tr("You haven't selected any cameras from the list. Are you sure you want to "
                                    "continue?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) == QMessageBox::Yes;
}

void SetupWizardCameraListPage::SetSelection(int row) {
    const QModelIndex index = d_->model->index(row, 0);
    if (!index.isValid()) return;
    ui_->camList->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    ui_->camList->setCurrentIndex(index);
}

void SetupWizardCameraListPage::ShowSearching() {
    d_->spinner->start();
    ui_->infoStackedWidget->setCurrentWidget(ui_->searchingPage);
}

void SetupWizardCameraListPage::ShowFound() {
    d_->spinner->stop();
    ui_->infoStackedWidget->setCurrentWidget(ui_->foundPage);
}

void SetupWizardCameraListPage::ShowNotFound() {
    d_->spinner->stop();
    ui_->infoStackedWidget->setCurrentWidget(ui_->notFoundPage);
}
