#include "roster/RosterTreeWebcamCategory.h"

#include <algorithm>
#include <sstream>

#include <QMenu>
#include <QTimerEvent>

#include "qnorvik/settings_io.h"
#include "startup/Log.h"
#include "widgets/StartWebcamsErrorDialog.h"
#include "wizard/WebcamListDeligate.h"

namespace {

ApplicationSettings::Archive::VideoResolution DefaultResolution(const ApplicationSettings& settings) {
    const ApplicationSettings::Archive* archive = RosterTree::FindDefaultArchive(settings);
    return archive ? archive->webcamResolution : ApplicationSettings::Archive::Resolution1280x720;
}

std::string Utf8(const std::wstring& text) { return QString::fromStdWString(text).toStdString(); }

}  // namespace

boost::shared_ptr<RosterTreeWebcamCategory> RosterTreeWebcamCategory::Create(RosterWindow* window) {
    boost::shared_ptr<RosterTreeWebcamCategory> c(new RosterTreeWebcamCategory(window));
    c->Setup();
    return c;
}

RosterTreeWebcamCategory::~RosterTreeWebcamCategory() {
    timer_.stop();
    delete checker_;
}

void RosterTreeWebcamCategory::SetupActions() {
    auto icon = [](const char* name) { return QIcon(GetFileInResourceDirectory(QString::fromLatin1(name))); };
    previewAction_ = new QAction(this);
    settingsAction_ = new QAction(this);
    useAction_ = new QAction(icon("webcam_add.png"), QString(), this);
    notUseAction_ = new QAction(icon("webcam_delete.png"), QString(), this);
    removeAction_ = new QAction(this);
    connect(previewAction_, &QAction::triggered, this, &RosterTreeWebcamCategory::OnCameraPreview);
    connect(settingsAction_, &QAction::triggered, this, &RosterTreeWebcamCategory::OnCameraSettings);
    connect(useAction_, &QAction::triggered, this, [this] { OnCameraUse(true); });
    connect(notUseAction_, &QAction::triggered, this, &RosterTreeWebcamCategory::OnCameraNotUse);
    connect(removeAction_, &QAction::triggered, this, &RosterTreeWebcamCategory::OnCameraRemove);
    RetranslateActions();
}

void RosterTreeWebcamCategory::RetranslateActions() {
    previewAction_->setText(tr("Preview..."));
    settingsAction_->setText(tr("Settings..."));
    useAction_->setText(tr("Use this camera"));
    notUseAction_->setText(tr("Don't use this camera"));
    removeAction_->setText(tr("Remove"));
}

void RosterTreeWebcamCategory::OnUpdateTranslations() {
    RetranslateActions();
    RosterTreeTemplateCategory::OnUpdateTranslations();
}

void RosterTreeWebcamCategory::SetupMore() {
    connect(window(), &RosterWindow::ServerStateChanged, this, &RosterTreeWebcamCategory::OnServerChangeState);
    UpdateWebcams();
    timer_.start(kRefreshPeriodMs, this);
}

void RosterTreeWebcamCategory::OnStop() {
    delete checker_;
    checker_ = nullptr;
}

void RosterTreeWebcamCategory::SetStartWebcamsChecker(StartWebcamsChecker* checker) {
    delete checker_;
    checker_ = checker;
}

void RosterTreeWebcamCategory::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_.timerId()) UpdateWebcams();
}

void RosterTreeWebcamCategory::OnStartUpdating() {
    UpdateWebcams();
    timer_.start(kRefreshPeriodMs, this);
}

void RosterTreeWebcamCategory::OnStopUpdating() { timer_.stop(); }

void RosterTreeWebcamCategory::OnServerChangeState(RosterWindow::ServerState_t state) {
    if (state == RosterWindow::ServerStarting) {
        timer_.stop();
    } else if (state == RosterWindow::ServerStopped) {
        UpdateWebcams();
        timer_.start(kRefreshPeriodMs, this);
    }
}

// ------------------------------------------------------------------ detection

void RosterTreeWebcamCategory::UpdateWebcams() {
    ApplicationSettings* settings = window()->GetApplicationSettings();
    const QSize target = orv_settings::GetTargetResolution(DefaultResolution(*settings));
    const unsigned tw = static_cast<unsigned>(target.width()), th = static_cast<unsigned>(target.height());
    Holders detected;
    std::vector<boost::shared_ptr<webcam::Webcam>> cameras;
    if (!webcam::Webcam::EnumDevices(&cameras)) {
        QNORVIK_LOG(Error) << "Failed to enumerate webcams!";
        cameras.clear();
    }
    for (const auto& camera : cameras) {
        std::vector<std::pair<unsigned, unsigned>> sizes;
        if (!camera->EnumResolutions(&sizes) || sizes.empty()) continue;
        std::sort(sizes.begin(), sizes.end());
        std::pair<unsigned, unsigned> chosen = sizes.back();
        if (std::find(sizes.begin(), sizes.end(), std::make_pair(tw, th)) != sizes.end()) {
            chosen = {tw, th};
        } else {
            for (const auto& s : sizes)
                if (s.first >= tw) {
                    chosen = s;
                    break;
                }
        }
        const std::string name = Utf8(camera->GetName());
        std::ostringstream list;
        list << "[";
        for (size_t i = 0; i < sizes.size(); ++i) list << (i ? ", " : "") << sizes[i].first << "x" << sizes[i].second;
        list << "]";
        QNORVIK_LOG(Info) << "Webcam info: name=`" << name << "', resolutions=" << list.str() << ", targetResolution=["
                          << chosen.first << "x" << chosen.second << "]";
        if (!camera->SetResolution(chosen.first, chosen.second)) {
            QNORVIK_LOG(Error) << "Failed to set webcam resolution: name=`" << name << "'";
            continue;
        }
        QNORVIK_LOG(Info) << "Webcam resolution is successfully configured: name=`" << name
                          << "', targetResolution=[" << chosen.first << "x" << chosen.second << "]";
        HolderPtr h = WebcamHolder::Create(camera);
        h->index = static_cast<int>(detected.size());
        detected.push_back(h);
    }
    // The relink of a single webcam only while the roster is still empty:
    // once it lists the configured webcam under its old link, the relinked
    // holder would join beside it with the same id.
    LoadSettingImpl(settings, detected, holders_.empty());

    bool changed = false;
    Holders added;
    for (const HolderPtr& d : detected) {
        HolderPtr e;
        for (const HolderPtr& r : holders_)
            if (r->GetDeviceLink() == d->GetDeviceLink()) {
                e = r;
                break;
            }
        if (!e) {
            added.push_back(d);
            changed = true;
            continue;
        }
        if (d->IsRemoved()) {
            if (!e->IsRemoved()) {
                e->setCamera(boost::shared_ptr<webcam::Webcam>());
                changed = true;
            }
            continue;
        }
        if (e->IsRemoved()) {
            e->setCamera(d->camera());
            changed = true;
            continue;
        }
        unsigned dw = 0, dh = 0, ew = 0, eh = 0;
        d->camera()->GetResolution(&dw, &dh);
        e->camera()->GetResolution(&ew, &eh);
        if (dw != ew || dh != eh) {
            e->setCamera(d->camera());
            changed = true;
        }
    }
    for (const HolderPtr& h : added) {
        h->index = static_cast<int>(holders_.size());
        holders_.push_back(h);
    }
    if (!changed) return;
    UpdateTree();
    OnSaveSettings();
}

void RosterTreeWebcamCategory::LoadSettingImpl(ApplicationSettings* settings, Holders& list, bool relink) {
    std::vector<ApplicationSettings::WebCamera>& configured = settings->webCameras;
    if (relink && configured.size() == 1 && list.size() == 1 &&
        configured[0].devicePath != list[0]->GetDeviceLink()) {
        configured[0].devicePath = list[0]->GetDeviceLink();
        list[0]->settings = configured[0];
        configured.clear();
    }
    const std::vector<ApplicationSettings::WebCamera> copy = configured;
    for (const ApplicationSettings::WebCamera& record : copy) {
        HolderPtr found;
        for (const HolderPtr& h : list)
            if (h->GetDeviceLink() == record.devicePath) {
                found = h;
                break;
            }
        if (!found) {
            found = WebcamHolder::CreateDummy();
            found->index = static_cast<int>(list.size());
            list.push_back(found);
        }
        found->settings = record;
    }
    const ApplicationSettings::Archive* archive = RosterTree::FindDefaultArchive(*settings);
    for (const HolderPtr& h : list) {
        if (!h->settings.id.IsValid()) h->settings.id = settings->general.cameraIds.GenerateId();
        if (!h->settings.archiveId.IsValid())
            h->settings.archiveId = archive ? archive->id : ApplicationSettings::kDefaultArchiveId;
    }
}

void RosterTreeWebcamCategory::UpdateTree() {
    QTreeWidgetItem* group = GetTopLevelItem();
    if (!group) return;
    const int n = group->childCount();
    const int m = static_cast<int>(holders_.size());
    if (m < n) {
        RosterTree::ClearItem(group);
        RefillGroup();
        return;
    }
    for (int i = 0; i < n; ++i) {
        group->child(i)->setData(0, Qt::UserRole, holders_[i]->index);
        UpdateTreeItem(holders_[i], group->child(i), false);
    }
    for (int i = n; i < m; ++i) {
        QTreeWidgetItem* item = new QTreeWidgetItem(RosterTree::WebcamItem);
        group->addChild(item);
        item->setData(0, Qt::UserRole, holders_[i]->index);
        UpdateTreeItem(holders_[i], item, false);
    }
    group->setHidden(group->childCount() == 0);
    if (n == 0 && group->childCount() > 0) group->setExpanded(true);
}

// ------------------------------------------------------------------ load, save, items

void RosterTreeWebcamCategory::OnLoadSettings(ApplicationSettings* settings) {
    LoadSettingImpl(settings, holders_, true);
    RefillGroup();
    OnSaveSettings();
}

void RosterTreeWebcamCategory::OnSaveSettings() {
    ApplicationSettings* settings = window()->GetApplicationSettings();
    settings->webCameras.clear();
    RosterTree::OnSaveSettingsImpl(&settings->webCameras, holders_);
}

bool RosterTreeWebcamCategory::OnUpdateImplGetCameraError(const HolderPtr& holder) {
    return holder->settings.useCamera && holder->cameraError;
}

QString RosterTreeWebcamCategory::GetTreeItemIcon(const HolderPtr& holder, bool error) const {
    if (error) return QStringLiteral("webcam_error.png");
    if (holder->settings.useCamera)
        return QString::fromLatin1(holder->IsRemoved() ? "webcam_add_removed.png" : "webcam_add.png");
    return QString::fromLatin1(holder->IsRemoved() ? "webcam_delete_removed.png" : "webcam_delete.png");
}

void RosterTreeWebcamCategory::UpdateTreeImpl(const HolderPtr& holder, QTreeWidgetItem* item) {
    item->setData(0, Qt::ForegroundRole, QColor(0, 0, 0, holder->IsRemoved() ? 130 : 255));
}

bool RosterTreeWebcamCategory::OnItemContextMenu(const QPoint& point, QTreeWidgetItem* item) {
    if (item->type() != deviceType()) return false;
    QTreeWidgetItem* group = GetTopLevelItem();
    const int row = group ? group->indexOfChild(item) : -1;
    if (row < 0 || static_cast<size_t>(row) >= holders_.size()) return true;
    const HolderPtr holder = holders_[row];
    QTreeWidget* tree = window()->GetTreeWidget();
    QMenu menu(tree);
    menu.addAction(holder->settings.useCamera ? notUseAction_ : useAction_);
    menu.addSeparator();
    QMenu* audio = menu.addMenu(QIcon(GetFileInResourceDirectory(QStringLiteral("microphone_group.png"))),
                                tr("Set audio input"));
    QAction* none = audio->addAction(tr("Not set up"));
    none->setData(-1);
    const auto devices = WebcamListDeligate::AudioInputs();
    if (!devices.empty()) audio->addSeparator();
    const QString stored = holder->settings.audioInputName;
    QAction* current = nullptr;
    for (const auto& d : devices) {
        if (d.name.empty()) continue;
        QAction* a = audio->addAction(QString::fromStdString(d.name));
        a->setData(d.index);
        if (a->text() != stored) continue;
        if (!current || d.index == holder->settings.audioInputIndex) current = a;
    }
    if (!current && !stored.isEmpty()) {
        if (devices.empty()) audio->addSeparator();
        current = audio->addAction(stored);
        current->setData(-1);
        current->setEnabled(false);
    }
    if (!current) current = none;
    current->setCheckable(true);
    current->setChecked(true);
    menu.addSeparator();
    if (holder->IsRemoved()) {
        menu.addAction(removeAction_);
        menu.addSeparator();
    }
    menu.addAction(settingsAction_);
    menu.addAction(previewAction_);
    QAction* picked = menu.exec(tree->mapToGlobal(point));
    if (picked && picked->data().isValid()) {
        holder->settings.audioInputIndex = picked->data().toInt();
        holder->settings.audioInputName = holder->settings.audioInputIndex >= 0 ? picked->text() : QString();
        window()->Restart();
    }
    return true;
}

// ------------------------------------------------------------------ actions

void RosterTreeWebcamCategory::OnCameraUse(bool use) { OnDeviceUseImpl(use, &ApplicationSettings::WebCamera::useCamera); }

void RosterTreeWebcamCategory::OnCameraNotUse() { OnCameraUse(false); }

void RosterTreeWebcamCategory::OnCameraSettings() {
    timer_.stop();
    OnDeviceSettingsImpl();
    UpdateWebcams();
    timer_.start(kRefreshPeriodMs, this);
}

void RosterTreeWebcamCategory::OnCameraPreview() {
    timer_.stop();
    if (const HolderPtr holder = CurrentHolder()) {
        const ApplicationSettings::IpCamera camera = orv_settings::ConvertWebCameraToIpCamera(
            holder->settings, DefaultResolution(*window()->GetApplicationSettings()), false);
        OnCameraPreviewImpl(camera);
    }
    UpdateWebcams();
    timer_.start(kRefreshPeriodMs, this);
}

void RosterTreeWebcamCategory::OnCameraRemove() {
    const HolderPtr holder = CurrentHolder();
    if (!holder) return;
    EraseHolder(holder);
    OnUpdate();
    window()->Restart();
}

void RosterTreeWebcamCategory::StartWebcamsChecker::Notify(WebcamHolder* holder, bool failed) {
    if (shown_) return;
    if (failed) names_ << holder->settings.name;
    ++count_;
    if (count_ != expected_ || names_.isEmpty() || !window_->IsVisible()) return;
    StartWebcamsErrorDialog dialog(window_);
    dialog.SetWebcamList(names_);
    dialog.exec();
    shown_ = true;
}
