#include "preview/CameraPreviewDialog.h"

#include <algorithm>

#include <QSignalBlocker>

#include "preview/CameraPreviewManager.h"
#include "preview/VideoOutputWidget.h"
#include "ui_CameraPreviewDialog.h"

CameraPreviewDialog::CameraPreviewDialog(const ApplicationSettings::IpCamera& camera, bool showSettingsButton,
                                         QWidget* parent)
    : QDialog(parent), ui_(new Ui::CameraPreviewDialog), camera_(camera) {
    SetupUi(camera.name, showSettingsButton);
    ui_->leftButton->hide();
    ui_->rightButton->hide();
    ui_->channelList->hide();
    singleCamera_ = true;
    InitQualities();
    const StreamSettings q = CurrentQuality();
    manager_->Start(camera_, q.quality, q.preview);
}

CameraPreviewDialog::CameraPreviewDialog(const ApplicationSettings::Dvr& dvr, const ApplicationSettings& settings,
                                         bool showSettingsButton, QWidget* parent)
    : QDialog(parent), ui_(new Ui::CameraPreviewDialog), dvr_(dvr), settings_(settings) {
    SetupUi(dvr.name, showSettingsButton);
    singleCamera_ = false;
    std::vector<ApplicationSettings::IpCamera> cameras;
    for (const auto& c : dvr.channelCameras) cameras.push_back(c.second);
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const ApplicationSettings::IpCamera& a, const ApplicationSettings::IpCamera& b) {
                         return a.id < b.id;
                     });
    {
        const QSignalBlocker block(ui_->channelList);
        for (const auto& c : cameras) ui_->channelList->addItem(c.name, QVariant::fromValue(c));
    }
    InitQualities();
    Restart();
    if (cameras.size() < 2) {
        ui_->leftButton->setEnabled(false);
        ui_->rightButton->setEnabled(false);
    }
}

CameraPreviewDialog::~CameraPreviewDialog() = default;

VideoOutputWidget* CameraPreviewDialog::VideoWidget() const { return ui_->videoWidget; }

void CameraPreviewDialog::SetupUi(const QString& title, bool showSettingsButton) {
    qRegisterMetaType<StreamSettings>("StreamSettings");
    qRegisterMetaType<ApplicationSettings::IpCamera>("ApplicationSettings::IpCamera");
    ui_->setupUi(this);
    setWindowTitle(title);
    manager_ = new CameraPreviewManager(ui_->videoWidget, nullptr, this);
    connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->settingsButton, &QPushButton::clicked, this, &CameraPreviewDialog::OnSettings);
    connect(manager_, &CameraPreviewManager::Started, this, &CameraPreviewDialog::OnPreviewStarted);
    connect(manager_, &CameraPreviewManager::Stopped, this, &CameraPreviewDialog::OnPreviewStopped);
    connect(ui_->leftButton, &QPushButton::clicked, this, &CameraPreviewDialog::ChangeCameraLeft);
    connect(ui_->rightButton, &QPushButton::clicked, this, &CameraPreviewDialog::ChangeCameraRight);
    connect(ui_->channelList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CameraPreviewDialog::ChangeCameraByCombox);
    connect(ui_->qualityList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CameraPreviewDialog::ChangeQualityByCombox);
    if (!showSettingsButton) {
        ui_->buttonGrid->setColumnMinimumWidth(0, ui_->settingsButton->width());
        ui_->settingsButton->hide();
    }
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

ApplicationSettings::IpCamera CameraPreviewDialog::CurrentCamera() const {
    if (singleCamera_) return camera_;
    return ui_->channelList->currentData().value<ApplicationSettings::IpCamera>();
}

StreamSettings CameraPreviewDialog::CurrentQuality() const {
    const QVariant data = ui_->qualityList->currentData();
    return data.canConvert<StreamSettings>() ? data.value<StreamSettings>() : StreamSettings();
}

void CameraPreviewDialog::InitQualities() {
    const QSignalBlocker block(ui_->qualityList);
    const QString current = ui_->qualityList->currentText();
    ui_->qualityList->clear();
    const ApplicationSettings::IpCamera camera = CurrentCamera();
    auto add = [this](const QString& text, StreamQuality quality, bool preview) {
        StreamSettings s;
        s.quality = quality;
        s.preview = preview;
        ui_->qualityList->addItem(text, QVariant::fromValue(s));
    };
    add(tr("High", "stream quality"), STREAM_QUALITY_HIGH, false);
    if (!camera.streamMedium.url.isEmpty()) add(tr("Medium", "stream quality"), STREAM_QUALITY_MEDIUM, false);
    if (!camera.streamLow.url.isEmpty()) add(tr("Low", "stream quality"), STREAM_QUALITY_LOW, false);
    if (!camera.streamPreview.url.isEmpty()) add(tr("Preview", "stream quality"), STREAM_QUALITY_HIGH, true);
    const int found = ui_->qualityList->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ui_->qualityList->setCurrentIndex(found >= 0 ? found : 0);
    const bool choice = ui_->qualityList->count() > 1;
    ui_->qualityList->setVisible(choice);
    ui_->qualityLabel->setVisible(choice);
}

void CameraPreviewDialog::Restart() {
    restart_ = true;
    manager_->Stop();
    setEnabled(false);
    ui_->videoWidget->Release();
}

void CameraPreviewDialog::RunPreview() {
    const StreamSettings q = CurrentQuality();
    manager_->Start(CurrentCamera(), q.quality, q.preview);
}

void CameraPreviewDialog::ChangeCameraByCombox(int index) {
    {
        const QSignalBlocker block(ui_->channelList);
        ui_->channelList->setCurrentIndex(index);
    }
    InitQualities();
    Restart();
}

void CameraPreviewDialog::ChangeCameraRight() {
    const int n = ui_->channelList->count();
    if (n > 0) ChangeCameraByCombox((ui_->channelList->currentIndex() + 1) % n);
}

void CameraPreviewDialog::ChangeCameraLeft() {
    const int n = ui_->channelList->count();
    if (n > 0) ChangeCameraByCombox((ui_->channelList->currentIndex() + n - 1) % n);
}

void CameraPreviewDialog::ChangeQualityByCombox(int index) {
    {
        const QSignalBlocker block(ui_->qualityList);
        ui_->qualityList->setCurrentIndex(index);
    }
    Restart();
}

void CameraPreviewDialog::OnPreviewStarted(int) { setEnabled(true); }

void CameraPreviewDialog::OnPreviewStopped() {
    if (restart_) {
        restart_ = false;
        RunPreview();
    } else if (pendingResult_ >= 0) {
        QDialog::done(pendingResult_);
    }
}

void CameraPreviewDialog::done(int result) {
    manager_->Stop();
    setEnabled(false);
    pendingResult_ = result;
    ui_->videoWidget->Release();
}

void CameraPreviewDialog::OnSettings() {
    showSettings_ = true;
    accept();
}
