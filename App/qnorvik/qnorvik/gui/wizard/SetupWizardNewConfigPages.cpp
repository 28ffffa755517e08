#include "wizard/SetupWizardNewConfigPages.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "main_settings/ArchiveValidator.h"
#include "main_settings/LocalArchiveManager.h"
#include "main_settings/MainSettingsDialog.h"
#include "qnorvik/desktop_startup.h"
#include "startup/Log.h"
#include "wizard/SetupWizard.h"
#include "wizard/SetupWizardHeaderWidget.h"
#include "wizard/WizardPageKit.h"

namespace {

const char* const kProduct = "Koravel Server";
const char* const kFontStyle = "font-family: \"Arial\";\nfont-size: 13px;";

}  // namespace

// ---------------------------------------------------------- check cameras

SetupWizardCheckCamerasPage::SetupWizardCheckCamerasPage(QWidget* parent, const QString& title, const QPixmap& pixmap,
                                                         unsigned short stepCount, unsigned short step, bool animate)
    : QWizardPage(parent) {
    SetupWizardHeaderWidget* header = nullptr;
    QVBoxLayout* layout = wizard_kit::PageLayout(this, &header);
    layout->addWidget(wizard_kit::IntroLabel(
        tr("<html><head/><body><p>In the next step, Koravel will search for available devices.<br/>Make sure all "
           "your webcams, IP cameras and DVRs/NVRs are connected.</p></body></html>"),
        this));
    layout->addWidget(wizard_kit::PictureLabel(
        QStringLiteral(":/customization/wizard/ip_camera_and_web_camera_connection.png"), this));
    layout->addStretch();
    header->init(title, pixmap, stepCount, step, animate);
}

int SetupWizardCheckCamerasPage::nextId() const { return SetupWizard::kCameraList; }

// ---------------------------------------------------------------- archive

SetupWizardArchivePage::SetupWizardArchivePage(ApplicationSettings* settings, QWidget* parent, const QString& title,
                                               const QPixmap& pixmap, unsigned short stepCount, unsigned short step,
                                               bool animate)
    : QWizardPage(parent), settings_(settings) {
    SetupWizardHeaderWidget* header = nullptr;
    QVBoxLayout* layout = wizard_kit::PageLayout(this, &header);
    layout->addWidget(wizard_kit::IntroLabel(
        tr("<html><head/><body><p>Our advanced computer vision algorithm analyzes incoming video and audio.<br/>All "
           "suspicious motion and noises will be recorded to the archive.</p></body></html>"),
        this));
    recordingGroup_ = new QGroupBox(tr("Enable recording to the archive."), this);
    recordingGroup_->setObjectName(QStringLiteral("recordingGroup"));
    recordingGroup_->setCheckable(true);
    recordingGroup_->setStyleSheet(QLatin1String(kFontStyle));
    QFormLayout* form = new QFormLayout(recordingGroup_);
    QHBoxLayout* pathRow = new QHBoxLayout;
    pathEdit_ = new QLineEdit(recordingGroup_);
    pathEdit_->setObjectName(QStringLiteral("pathEdit"));
    pathEdit_->setReadOnly(true);
    pathEdit_->setMinimumWidth(260);
    pathButton_ = new QToolButton(recordingGroup_);
    pathButton_->setObjectName(QStringLiteral("pathButton"));
    pathButton_->setText(QStringLiteral("..."));
    pathButton_->setAccessibleName(tr("Choose folder"));
    pathRow->addWidget(pathEdit_);
    pathRow->addWidget(pathButton_);
    auto* pathLabel = new QLabel(tr("Path:"), recordingGroup_);
    pathLabel->setBuddy(pathEdit_);
    form->addRow(pathLabel, pathRow);
    QHBoxLayout* sizeRow = new QHBoxLayout;
    sizeSpin_ = new QSpinBox(recordingGroup_);
    sizeSpin_->setObjectName(QStringLiteral("sizeSpin"));
    sizeSpin_->setRange(0, 100000);
    sizeSpin_->setAlignment(Qt::AlignRight);
    freeSpaceLabel_ = new QLabel(tr("10 of 100 GB available"), recordingGroup_);
    freeSpaceLabel_->setObjectName(QStringLiteral("freeSpaceLabel"));
    sizeRow->addWidget(sizeSpin_);
    sizeRow->addWidget(new QLabel(tr("GB"), recordingGroup_));
    sizeRow->addWidget(freeSpaceLabel_, 1);
    auto* sizeLabel = new QLabel(tr("Storage space:"), recordingGroup_);
    sizeLabel->setBuddy(sizeSpin_);
    form->addRow(sizeLabel, sizeRow);
    advancedButton_ = new QPushButton(tr("Advanced settings..."), recordingGroup_);
    advancedButton_->setObjectName(QStringLiteral("advancedButton"));
    form->addRow(QString(), advancedButton_);
    QVBoxLayout* body = new QVBoxLayout;
    body->setContentsMargins(40, 10, 40, 10);
    body->addWidget(recordingGroup_);
    layout->addLayout(body);
    layout->addStretch();
    QWidget* footer = cloudFooter_ = new QWidget(this);
    footer->setObjectName(QStringLiteral("cloudArchiveFooter"));
    footer->setAutoFillBackground(true);
    QPalette palette = footer->palette();
    palette.setColor(QPalette::Window, QColor(223, 240, 216));
    footer->setPalette(palette);
    QHBoxLayout* footerRow = new QHBoxLayout(footer);
    footerRow->addWidget(
        wizard_kit::PictureLabel(QStringLiteral(":/qnorvik/wizard/app_resources/wizard/lock_28x28px.png"), footer));
    QLabel* cloud = new QLabel(
        tr("<html><head/><body><p><span style=\"font-weight:600;\">To improve reliability, we recommend enabling our "
           "cloud archive option. You can do this in your Koravel account after completing "
           "installation.</span></p></body></html>"),
        footer);
    cloud->setWordWrap(true);
    cloud->setOpenExternalLinks(true);
    cloud->setStyleSheet(QStringLiteral("color: green;\nfont-family: \"Arial\";\nfont-size: 13px;"));
    footerRow->addWidget(cloud, 1);
    layout->addWidget(footer);

    connect(advancedButton_, &QPushButton::clicked, this, &SetupWizardArchivePage::OpenArchiveManager);
    ApplicationSettings::Archive& archive = PageArchive();
    // An absolute path in the work directory; the folder is made when the
    // wizard is accepted, not while the page is built.
    if (archive.path.isEmpty()) archive.path = QDir::toNativeSeparators(GetFileInWorkDirectory(QStringLiteral("archive")));
    ShowArchive(archive);
    connect(recordingGroup_, &QGroupBox::clicked, this, &SetupWizardArchivePage::DisableAllArchives);
    validator_ = new ArchiveValidator(pathEdit_, pathButton_, sizeSpin_, freeSpaceLabel_, this);
    // After the validator's own update of the label.
    connect(pathEdit_, &QLineEdit::textChanged, this, &SetupWizardArchivePage::ShowPendingFolderSpace);
    connect(sizeSpin_, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SetupWizardArchivePage::ShowPendingFolderSpace);
    ShowPendingFolderSpace();
    header->init(title, pixmap, stepCount, step, animate);
}

int SetupWizardArchivePage::nextId() const { return SetupWizard::kFinish; }

ApplicationSettings::Archive& SetupWizardArchivePage::PageArchive() {
    for (auto& entry : settings_->archives)
        if (entry.second.IsDefaultArchive()) return entry.second;
    auto found = settings_->archives.find(ApplicationSettings::kDefaultArchiveId);
    if (found == settings_->archives.end()) {
        ApplicationSettings::Archive a = ApplicationSettings::Archive::DefaultArchiveSettings();
        a.id = ApplicationSettings::kDefaultArchiveId;
        found = settings_->archives.emplace(a.id, a).first;
    }
    return found->second;
}

void SetupWizardArchivePage::ShowArchive(const ApplicationSettings::Archive& archive) {
    recordingGroup_->setChecked(archive.useArchive);
    pathEdit_->setText(archive.path);
    sizeSpin_->setValue(static_cast<int>(std::min<unsigned>(archive.sizeLimit, 100000)));
}

void SetupWizardArchivePage::StoreValues() {
    ApplicationSettings::Archive& archive = PageArchive();
    archive.useArchive = recordingGroup_->isChecked();
    archive.path = pathEdit_->text();
    archive.sizeLimit = static_cast<unsigned>(sizeSpin_->value());
}

void SetupWizardArchivePage::DisableAllArchives(bool on) {
    for (auto& entry : settings_->archives)
        if (entry.second.isLocal || ApplicationSettings::Archive::IsLocalArchive(entry.second.path))
            entry.second.useArchive = on;
}

void SetupWizardArchivePage::ShowPendingFolderSpace() {
    // A folder still to be made shows the space of the folder it goes in,
    // in red when the size does not fit there.
    if (!ArchiveValidator::IsPending(pathEdit_->text())) return;
    qint64 total = 0, available = 0;
    const int code = ArchiveValidator::validatePendingPath(pathEdit_->text(), sizeSpin_->value(), &total, &available);
    if (code == ArchiveValidator::kUsable || code == ArchiveValidator::kSizeTooLarge)
        freeSpaceLabel_->setText(ArchiveValidator::Describe(code, available, total));
}

bool SetupWizardArchivePage::validatePage() {
    if (recordingGroup_->isChecked()) {
        // A folder that is still to be made is judged by the folder it will
        // be made in.
        const bool usable = ArchiveValidator::IsPending(pathEdit_->text()) &&
                            ArchiveValidator::validatePendingPath(pathEdit_->text(), sizeSpin_->value()) ==
                                ArchiveValidator::kUsable;
        if (!usable && !validator_->Check()) return false;
    }
    StoreValues();
    return true;
}

bool SetupWizardArchivePage::CreateArchiveFolder() const {
    const auto& archives = settings_->archives;
    for (const auto& entry : archives) {
        const ApplicationSettings::Archive& a = entry.second;
        const bool pageArchive = a.IsDefaultArchive() ||
                                 (entry.first == ApplicationSettings::kDefaultArchiveId &&
                                  std::none_of(archives.begin(), archives.end(),
                                               [](const auto& e) { return e.second.IsDefaultArchive(); }));
        if (!pageArchive) continue;
        if (!a.useArchive || a.path.isEmpty() || !ApplicationSettings::Archive::IsLocalArchive(a.path)) return true;
        if (QDir().mkpath(a.path)) return true;
        QNORVIK_LOG(Warning) << "SetupWizardArchivePage::CreateArchiveFolder: cannot make `"
                             << a.path.toUtf8().constData() << "'";
        return false;
    }
    return true;
}

void SetupWizardArchivePage::OpenArchiveManager() {
    StoreValues();
    // The page's folder is made at Finish: the manager shows it so.
    LocalArchiveManager manager(*settings_, this, pathEdit_->text());
    if (manager.exec() != QDialog::Accepted) return;
    removedFolders_ << manager.RemovedArchiveFolders();
    ApplicationSettings result = manager.GetSettings();
    ApplicationSettings::Archive chosen;
    bool found = false;
    for (const auto& entry : result.archives)
        if (entry.second.IsDefaultArchive()) {
            chosen = entry.second;
            found = true;
            break;
        }
    if (!found) {
        chosen = ApplicationSettings::Archive::DefaultArchiveSettings();
        chosen.useArchive = false;
        chosen.path.clear();
        chosen.sizeLimit = 0;
    }
    for (const auto& entry : settings_->archives) {
        const ApplicationSettings::Archive& w = entry.second;
        if (!w.IsDefaultArchive()) continue;
        // The webcam recording and event-log settings travel with the
        // default archive.
        chosen.webcamBitRate = w.webcamBitRate;
        chosen.webcamFrameRate = w.webcamFrameRate;
        chosen.webcamVideoFormat = w.webcamVideoFormat;
        chosen.webcamResolution = w.webcamResolution;
        chosen.useEventLog = w.useEventLog;
        chosen.maxEventLogSize = w.maxEventLogSize;
        auto former = result.archives.find(w.id);
        if (former != result.archives.end() && former->first != chosen.id) {
            former->second.webcamBitRate = 2048;
            former->second.webcamFrameRate = 30;
            former->second.webcamVideoFormat = 1;
            former->second.webcamResolution = ApplicationSettings::Archive::Resolution1280x720;
            former->second.useEventLog = false;
            former->second.maxEventLogSize = 0;
        }
        break;
    }
    ShowArchive(chosen);
    settings_->archives = result.archives;
    if (found) settings_->archives[chosen.id] = chosen;
    settings_->ipCameras = result.ipCameras;
    settings_->webCameras = result.webCameras;
    settings_->general.archiveIds = result.general.archiveIds;
}

// ----------------------------------------------------------------- finish

SetupWizardFinishPage::SetupWizardFinishPage(ApplicationSettings* settings, QWidget* parent, const QString& title,
                                             const QPixmap& pixmap, unsigned short stepCount, unsigned short step,
                                             bool animate)
    : QWizardPage(parent), settings_(settings) {
    SetupWizardHeaderWidget* header = nullptr;
    QVBoxLayout* layout = wizard_kit::PageLayout(this, &header);
    QLabel* intro = wizard_kit::IntroLabel(
        tr("<b>Congratulations!</b><br/>Your %1 is set up and ready to use.").arg(QLatin1String(kProduct)), this);
    layout->addWidget(intro);
    QVBoxLayout* boxes = new QVBoxLayout;
    boxes->setContentsMargins(60, 20, 60, 20);
    startupCheck_ = new QCheckBox(MainSettingsDialog::GetStartAtOsStartupOptionName(), this);
    startupCheck_->setObjectName(QStringLiteral("startupCheck"));
    signInCheck_ = new QCheckBox(tr("Sign in to your Koravel account"), this);
    signInCheck_->setObjectName(QStringLiteral("signInCheck"));
    for (QCheckBox* box : {startupCheck_, signInCheck_}) {
        box->setFocusPolicy(Qt::NoFocus);
        box->setStyleSheet(QLatin1String(kFontStyle));
        boxes->addWidget(box);
    }
    startupCheck_->setChecked(settings_->general.startWithWindows);
    signInCheck_->setChecked(settings_->general.openKoravelPage);
    layout->addLayout(boxes);
    layout->addStretch();
    setFinalPage(true);
    header->init(title, pixmap, stepCount, step, animate);
}

int SetupWizardFinishPage::nextId() const { return -1; }

void SetupWizardArchivePage::initializePage() { cloudFooter_->setVisible(settings_->profile.uin > 0); }

void SetupWizardFinishPage::initializePage() {
    const bool account = settings_->profile.uin > 0;
    signInCheck_->setVisible(account);
    signInCheck_->setChecked(account && settings_->general.openKoravelPage);
}

bool SetupWizardFinishPage::validatePage() {
    settings_->general.startWithWindows = startupCheck_->isChecked();
    // The login item follows "startWithWindows" when the caller saves.
    if (settings_->profile.uin > 0) settings_->general.openKoravelPage = signInCheck_->isChecked();
    if (settings_->profile.uin > 0 && signInCheck_->isChecked()) {
        QUrl url(wizard_kit::WebFrontUrl() + QStringLiteral("/login"));
        url.setQuery(QStringLiteral("lang=%1&login=%2")
                         .arg(QString::fromLatin1(QUrl::toPercentEncoding(settings_->general.language)),
                              QString::fromLatin1(QUrl::toPercentEncoding(settings_->profile.email))),
                     QUrl::StrictMode);
        QDesktopServices::openUrl(url);
    }
    return true;
}
