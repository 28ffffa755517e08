#include "window/RosterWindow.h"

#include <cassert>
#include <cstdlib>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "main_settings/ArchiveFolderRemoval.h"
#include "main_settings/MainSettingsDialog.h"
#include "qnorvik/desktop_startup.h"
#include "qnorvik/settings_io.h"
#include "roster/RosterTreeDvrCategory.h"
#include "roster/RosterTreeIpcamCategory.h"
#include "roster/RosterTreeWebcamCategory.h"
#include "session/AsyncCamCoreCtl.h"
#include "session/VelmoraSession.h"
#include "startup/Log.h"
#include "startup/Resources.h"
#include "update/UpdateManager.h"
#include "update/VersionInfoDialog.h"
#include "update/VersionText.h"
#include "velmora/paths.h"
#include "widgets/CursorHolder.h"
#include "window/Actions.h"
#include "window/LocalAddressDialog.h"
#include "window/TrayAndStatusBarController.h"
#include "wizard/DeviceLookupDialog.h"
#include "wizard/SetupWizard.h"

RosterWindow* RosterWindow::instance_ = nullptr;

namespace {

const char* const kProduct = "Koravel Server";
const char* const kDefaultWebFront = "https://koravel.net";

QString ConfigFile() { return QString::fromStdString(velmora::GetConfigFile()); }

int StopGuardFromEnvironment() {
    const char* text = std::getenv("KORAVEL_STOP_GUARD_MS");
    if (!text || !*text) return RosterWindow::kStopGuardMs;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (*end || ms <= 0 || ms > RosterWindow::kStopGuardMs) {
        QNORVIK_LOG(Warning) << "RosterWindow: KORAVEL_STOP_GUARD_MS=`" << text << "' is no time up to "
                             << RosterWindow::kStopGuardMs << " ms; the guard stays at " << RosterWindow::kStopGuardMs;
        return RosterWindow::kStopGuardMs;
    }
    return static_cast<int>(ms);
}

}  // namespace

RosterWindow::RosterWindow(const CommandLineSettings& commandLine, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), commandLine_(commandLine), stopGuardMs_(StopGuardFromEnvironment()) {
    assert(!instance_ && "one RosterWindow only");
    QString styles = QStringLiteral("[ ");
    for (const QString& key : QStyleFactory::keys()) styles += key + QLatin1Char(' ');
    styles += QLatin1Char(']');
    QNORVIK_LOG(Info) << "Current Style: " << QApplication::style()->objectName().toStdString()
                      << "; Available styles: " << styles.toStdString();
    // A file that cannot be read leaves the document empty and the model at
    // its defaults; the first save writes a whole file.
    orv_settings::LoadSettingsFromFile(ConfigFile(), &config_);
    Setup();
    LoadSettings();
    ReloadCategories();
    SetupUpdateManager();
    UpdateCategories();
    PerformStartupActions();
    emit ServerStateChanged(ServerStopped);
    instance_ = this;
}

RosterWindow::~RosterWindow() {
    if (instance_ == this) instance_ = nullptr;
    // The update query is cancelled first, so that no answer is awaited;
    // then the control thread ends (a call under way ends first).
    updateManager_.reset();
    delete control_;
    control_ = nullptr;
    session_.reset();
    categories_.clear();
}

RosterWindow* RosterWindow::GetInstance() { return instance_; }
ApplicationSettings* RosterWindow::GetApplicationSettings() { return &settings_; }
TrayAndStatusBarController* RosterWindow::Tray() { return tray_; }
QTreeWidget* RosterWindow::GetTreeWidget() { return tree_; }

boost::shared_ptr<RosterTreeObjectCategory> RosterWindow::GetRosterCategory(RosterCategory_t category) {
    assert(category >= 0 && static_cast<size_t>(category) < categories_.size());
    return categories_[category];
}

bool RosterWindow::IsConnectedToKoravel() const { return settings_.profile.uin > 0; }
bool RosterWindow::IsVisible() const { return isVisible() && !isMinimized(); }

QString RosterWindow::WebFrontUrl() const {
    const Json::Value& network = config_.isObject() ? config_["network"] : Json::Value::nullSingleton();
    const Json::Value& configured = network.isObject() ? network["koravelWebUrl"] : Json::Value::nullSingleton();
    if (configured.isString() && !configured.asString().empty()) {
        const QUrl url(QString::fromStdString(configured.asString()));
        if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
            !url.host().isEmpty()) {
            QString text = url.toString();
            while (text.endsWith(QLatin1Char('/'))) text.chop(1);
            return text;
        }
        QNORVIK_LOG(Warning) << "RosterWindow::WebFrontUrl: network.koravelWebUrl `" << configured.asString()
                             << "' is no http or https address; " << kDefaultWebFront << " is used";
    }
    return QString::fromLatin1(kDefaultWebFront);
}

// ------------------------------------------------------------------ set-up

void RosterWindow::Setup() {
    SetupActions();
    SetupMenu();
    SetupToolbar();
    SetupSystemTrayIcon();
    SetupTimers();
    SetupRosterTree();
    setWindowIcon(GetWindowIcon());
    SetupCamCoreCtl();
    setWindowTitle(QString::fromLatin1(kProduct));
    adjustSize();
    setGeometry(400, 200, std::max(width(), 400), std::max(height(), 600));
}

void RosterWindow::SetupActions() {
    const auto icon = [](const char* name) { return GetFileInResourceDirectory(QString::fromLatin1(name)); };
    showAction_ = new ActionSimple(this, SLOT(OnShowHide()), tr("&Show"));
    startStopAction_ = new ActionStartStop(this, SLOT(OnStartStop()), tr("&Start"));
    settingsAction_ = new ActionOnStopped(this, SLOT(OnSettings()), tr("Se&ttings..."), icon("settings.png"));
    wizardAction_ = new ActionOnStopped(this, SLOT(OnRunSetupWizard()), tr("Setup &wizard..."),
                                        icon("settings_wizard.png"));
    aboutKoravelAction_ = new ActionSimple(this, SLOT(OnAboutKoravel()), tr("About &Koravel..."));
    aboutAction_ = new ActionSimple(this, SLOT(OnInfo()), tr("&About..."), icon("info.png"));
    exitAction_ = new ActionOnStartedStopped(this, SLOT(OnExit()), tr("&Exit"), icon("exit.png"));
    checkUpdatesAction_ = new ActionSimple(this, SLOT(CheckForUpdates()), tr("Check for &updates..."),
                                           icon("update-error.png"));
    localAddressAction_ = new ActionSimple(this, SLOT(OnLocalAddress()), tr("&Local address..."));
    accountAction_ = new ActionSimple(this, SLOT(OnGoToPersonalCabinet()), tr("&Account..."),
                                      QStringLiteral(":/customization/go-to-personal-cabinet.png"));
    accountAction_->setToolTip(tr("Go to your Koravel account"));
    debugAction_ = new ActionSimple(this, SLOT(OnDebug()), tr("Debug"), icon("debug.png"));
    addIpCameraAction_ = new QAction(tr("Add IP camera..."), this);
    addDvrAction_ = new QAction(tr("Add DVR/NVR..."), this);
    searchAction_ = new ActionSimple(this, SLOT(OnSearchUPnP()), tr("Search for devices..."));
    addDeviceAction_ = new ActionOnStopped(this, tr("Add device"), icon("add-device.png"));
    // Named for the tests and for the pages that reach them.
    const std::pair<QAction*, const char*> names[] = {
        {showAction_, "showAction"},           {startStopAction_, "startStopAction"},
        {settingsAction_, "settingsAction"},   {wizardAction_, "wizardAction"},
        {aboutKoravelAction_, "aboutKoravelAction"}, {aboutAction_, "aboutAction"},
        {exitAction_, "exitAction"},           {checkUpdatesAction_, "checkUpdatesAction"},
        {accountAction_, "accountAction"},     {debugAction_, "debugAction"},
        {addIpCameraAction_, "addIpCameraAction"}, {addDvrAction_, "addDvrAction"},
        {searchAction_, "searchAction"},       {addDeviceAction_, "addDeviceAction"},
        {localAddressAction_, "localAddressAction"}};
    for (const auto& n : names) n.first->setObjectName(QString::fromLatin1(n.second));
    QFont bold = showAction_->font();
    bold.setWeight(75);
    showAction_->setFont(bold);
    QMenu* devices = new QMenu(this);
    devices->addAction(addIpCameraAction_);
    devices->addAction(addDvrAction_);
    devices->addAction(searchAction_);
    addDeviceAction_->setMenu(devices);
}

void RosterWindow::RetranslateActions() {
    showAction_->setText(IsVisible() ? tr("&Hide") : tr("&Show"));
    settingsAction_->setText(tr("Se&ttings..."));
    wizardAction_->setText(tr("Setup &wizard..."));
    aboutKoravelAction_->setText(tr("About &Koravel..."));
    aboutAction_->setText(tr("&About..."));
    exitAction_->setText(tr("&Exit"));
    checkUpdatesAction_->setText(tr("Check for &updates..."));
    localAddressAction_->setText(tr("&Local address..."));
    accountAction_->setText(tr("&Account..."));
    accountAction_->setToolTip(tr("Go to your Koravel account"));
    debugAction_->setText(tr("Debug"));
    addIpCameraAction_->setText(tr("Add IP camera..."));
    addDvrAction_->setText(tr("Add DVR/NVR..."));
    searchAction_->setText(tr("Search for devices..."));
    addDeviceAction_->setText(tr("Add device"));
}

void RosterWindow::SetupMenu() {
    menuBar()->setContextMenuPolicy(Qt::PreventContextMenu);
    generalMenu_ = menuBar()->addMenu(tr("&General"));
    generalMenu_->addAction(startStopAction_);
    generalMenu_->addSeparator();
    generalMenu_->addAction(addDeviceAction_);
    generalMenu_->addSeparator();
    generalMenu_->addAction(settingsAction_);
    generalMenu_->addAction(wizardAction_);
    generalMenu_->addSeparator();
    generalMenu_->addAction(accountAction_);
    generalMenu_->addSeparator();
    generalMenu_->addAction(exitAction_);
    helpMenu_ = menuBar()->addMenu(tr("&Help"));
    helpMenu_->addAction(checkUpdatesAction_);
    helpMenu_->addAction(localAddressAction_);
    helpMenu_->addSeparator();
    helpMenu_->addAction(aboutKoravelAction_);
    helpMenu_->addAction(aboutAction_);
}

void RosterWindow::SetupToolbar() {
    QToolBar* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("mainToolBar"));
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar->setFloatable(false);
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->addAction(startStopAction_);
    toolbar->addSeparator();
    toolbar->addAction(addDeviceAction_);
    if (QToolButton* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(addDeviceAction_))) {
        button->setPopupMode(QToolButton::InstantPopup);
        const QString style = QApplication::style()->objectName().toLower();
        if (style == QLatin1String("windows"))
            button->setStyleSheet(
                QStringLiteral("QToolButton::menu-indicator { subcontrol-position: center right; width: 12px; }"));
        else if (style == QLatin1String("macintosh"))
            button->setStyleSheet(QStringLiteral(
                "QToolButton::menu-indicator { subcontrol-position: center right; width: 10px; top: 6px; }"));
        else if (style != QLatin1String("gtk+"))
            button->setStyleSheet(
                QStringLiteral("QToolButton::menu-indicator { subcontrol-position: center right; width: 10px; }"));
    }
    toolbar->addSeparator();
    toolbar->addAction(settingsAction_);
    if (QToolButton* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(settingsAction_))) {
        QMenu* menu = new QMenu(button);
        menu->addAction(settingsAction_);
        menu->addAction(wizardAction_);
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    toolbar->addSeparator();
    toolbar->addAction(accountAction_);
    toolbar->addSeparator();
    toolbar->addAction(exitAction_);
    addToolBar(toolbar);
    // After the actions' own handlers, which change their texts.
    connect(this, &RosterWindow::ServerStateChanged, this, &RosterWindow::FitToolbar);
}

void RosterWindow::SetupSystemTrayIcon() {
    QMenu* menu = new QMenu(this);
    menu->addAction(showAction_);
    menu->addSeparator();
    menu->addAction(startStopAction_);
    menu->addAction(checkUpdatesAction_);
    menu->addAction(aboutAction_);
    menu->addSeparator();
    menu->addAction(accountAction_);
    menu->addSeparator();
    menu->addAction(exitAction_);
    tray_ = new TrayAndStatusBarController(this, menu);
    connect(tray_, &TrayAndStatusBarController::MessageClicked, this, &RosterWindow::TrayMessageClicked);
    connect(tray_, &TrayAndStatusBarController::DoubleClick, this, &RosterWindow::OnShowHide);
}

void RosterWindow::SetupTimers() {
    stopTimer_ = new QTimer(this);
    stopTimer_->setSingleShot(true);
    connect(stopTimer_, &QTimer::timeout, this, &RosterWindow::WaitStopTimeout);
    statusTimer_ = new QTimer(this);
    statusTimer_->setInterval(kStatusPollMs);
    connect(statusTimer_, &QTimer::timeout, this, &RosterWindow::UpdateCurrentServerStatus);
    statusTimer_->start();
    cameraTimer_ = new QTimer(this);
    cameraTimer_->setInterval(kCameraPollMs);
    connect(cameraTimer_, &QTimer::timeout, this, &RosterWindow::ShowCameraFailures);
    cameraTimer_->start();
}

void RosterWindow::SetupRosterTree() {
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("rosterTree"));
    tree_->setAccessibleName(tr("Devices"));
    tree_->setAnimated(true);
    tree_->setHeaderHidden(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) { ActivateTreeItem(item); });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, &RosterWindow::ShowContextMenu);
    // Above the roster: the archives of the running server that record
    // nothing, shown while there are any.
    archiveFailure_ = new QLabel(this);
    archiveFailure_->setObjectName(QStringLiteral("archiveFailureLabel"));
    archiveFailure_->setTextFormat(Qt::RichText);
    archiveFailure_->setWordWrap(true);
    archiveFailure_->setMargin(6);
    archiveFailure_->hide();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(archiveFailure_);
    layout->addWidget(tree_);
    setCentralWidget(central);
}

void RosterWindow::SetupUpdateManager() {
    updateManager_ = std::make_shared<UpdateManager>(kUpdateCheckPeriodMs, settings_, nullptr);
    versionDialog_ = new VersionInfoDialog(this);
    connect(updateManager_.get(), &UpdateManager::VersionReceived, this, &RosterWindow::CheckVersion);
    connect(updateManager_.get(), &UpdateManager::VersionReceived, versionDialog_, &VersionInfoDialog::CheckVersion);
    connect(updateManager_.get(), &UpdateManager::VersionCheckFailed, versionDialog_, &VersionInfoDialog::CheckFailed);
    connect(updateManager_.get(), &UpdateManager::InitiateVersionChecking, versionDialog_,
            &VersionInfoDialog::InitiateVersionChecking);
    updateManager_->CheckVersion();
}

// ------------------------------------------------------------------ settings

void RosterWindow::LoadSettings() {
    orv_settings::LoadSettings(config_, &settings_);
    if (!settings_.general.geometry.isValid()) settings_.general.geometry = geometry();
    // A size saved on a larger screen is fitted to this one as the window
    // shows (widgets/ScreenFit.h).
    setGeometry(settings_.general.geometry);
    if (settings_.general.isMaximized) setWindowState(windowState() | Qt::WindowMaximized);
    StartApplicationWithUserSession(settings_.general.startWithWindows);
}

void RosterWindow::ReloadCategories() {
    tree_->clear();
    categories_.clear();
    const auto ipcams = RosterTreeIpcamCategory::Create(this);
    const auto dvrs = RosterTreeDvrCategory::Create(this);
    const auto webcams = RosterTreeWebcamCategory::Create(this);
    categories_ = {ipcams, dvrs, webcams};
    connect(addIpCameraAction_, &QAction::triggered, ipcams.get(), &RosterTreeIpcamCategory::OnIpcamAdd);
    connect(addDvrAction_, &QAction::triggered, dvrs.get(), &RosterTreeDvrCategory::OnAddDvr);
    tree_->expandAll();
    for (const auto& c : categories_) c->OnLoadSettings(&settings_);
    ShowTreeEditable();
}

void RosterWindow::UpdateCategories() {
    for (const auto& c : categories_) c->OnUpdate();
}

void RosterWindow::ReleaseCategories() {
    for (const auto& c : categories_) c->OnRelease();
}

void RosterWindow::OnReload() {
    ReleaseCategories();
    LoadSettings();
    ReloadCategories();
    UpdateCategories();
    PerformStartupActions();
}

bool RosterWindow::SaveSettings() {
    for (const auto& c : categories_) c->OnSaveSettings();
    settings_.general.geometry = geometry();
    return SaveSettingsImpl();
}

bool RosterWindow::SaveSettingsImpl() {
    if (settings_.analytics.isNull() || settings_.analytics.empty()) {
        MainSettingsDialog defaults(nullptr);
        settings_.analytics = defaults.GetDefaultAnalyticsSettings();
    }
    settings_.general.logFilePath = commandLine_.logFile;
    settings_.general.logSizeLimit = commandLine_.logLimit;
    orv_settings::SaveSettings(settings_, &config_);
    if (!orv_settings::SaveSettingsToFile(ConfigFile(), config_)) {
        QNORVIK_LOG(Error) << "RosterWindow::SaveSettingsImpl: `" << ConfigFile().toStdString()
                           << "' could not be written";
        return false;
    }
    return true;
}

void RosterWindow::PerformStartupActions() {
    SetupArchivePath();
    if (commandLine_.forceStartBroadcast) {
        QNORVIK_LOG(Info) << "Force start broadcast!";
        // After the window has been shown: a window that is to be seen is
        // painted first, so that the start does not hold up its first look.
        startAfterPaint_ = true;
        QMetaObject::invokeMethod(this, "StartAfterShown", Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(this, "UpdateCurrentServerStatus", Qt::QueuedConnection);
}

ApplicationSettings::Archive& RosterWindow::DefaultArchive() {
    for (auto& a : settings_.archives)
        if (a.second.IsDefaultArchive()) return a.second;
    auto found = settings_.archives.find(ApplicationSettings::kDefaultArchiveId);
    if (found == settings_.archives.end())
        found = settings_.archives
                    .emplace(ApplicationSettings::kDefaultArchiveId, ApplicationSettings::Archive::DefaultArchiveSettings())
                    .first;
    return found->second;
}

void RosterWindow::SetupArchivePath() {
    ApplicationSettings::Archive& archive = DefaultArchive();
    // Absolute, so that the archive does not follow the current directory.
    if (archive.path.isEmpty()) archive.path = GetFileInWorkDirectory(QStringLiteral("archive"));
    if (ApplicationSettings::Archive::IsLocalArchive(archive.path) && !QDir(archive.path).exists() &&
        !QDir().mkpath(archive.path))
        QNORVIK_LOG(Error) << "RosterWindow::SetupArchivePath: cannot make the archive folder `"
                           << archive.path.toStdString() << "'";
}

void RosterWindow::StartWithWindows(bool enable) { StartApplicationWithUserSession(enable); }

// ------------------------------------------------------------------ translations

void RosterWindow::LoadAndInstallTranslators(QTranslator** appTranslator, QTranslator** qtTranslator,
                                             const QString& language) {
    for (QTranslator** t : {appTranslator, qtTranslator}) {
        if (*t)
            QCoreApplication::removeTranslator(*t);
        else
            *t = new QTranslator(QCoreApplication::instance());  // the window takes them over once it exists
    }
    QString lang = language.isEmpty() ? QLocale().name() : language;
    lang.truncate(2);
    // By the locale, so that "pt" also finds a country's file ("qtbase_pt_BR").
    const QLocale locale(lang);
    const QString dir = GetDiskResourceDirectory();
    if (!(*appTranslator)->load(locale, QStringLiteral("qnorvik"), QStringLiteral("_"), dir))
        QNORVIK_LOG(Debug) << "LoadAndInstallTranslators: no program translation for `" << lang.toStdString()
                           << "' in `" << dir.toStdString() << "'";
    if (!(*qtTranslator)->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), dir) &&
        !(*qtTranslator)->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                               QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QNORVIK_LOG(Debug) << "LoadAndInstallTranslators: no Qt translation for `" << lang.toStdString() << "'";
    QCoreApplication::installTranslator(*appTranslator);
    QCoreApplication::installTranslator(*qtTranslator);
}

void RosterWindow::SetupTranslators(QTranslator* appTranslator, QTranslator* qtTranslator) {
    appTranslator_ = appTranslator;
    qtTranslator_ = qtTranslator;
    if (appTranslator_) appTranslator_->setParent(this);
    if (qtTranslator_) qtTranslator_->setParent(this);
}

void RosterWindow::Retranslate() {
    LoadAndInstallTranslators(&appTranslator_, &qtTranslator_, settings_.general.language);
    SetupTranslators(appTranslator_, qtTranslator_);
}

void RosterWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && showAction_) {
        RetranslateActions();
        // The state's texts (Start, Stop...) are set here too: the toolbar
        // is fitted after them, on the state's signal.
        emit ServerStateChanged(state_);
        generalMenu_->setTitle(tr("&General"));
        helpMenu_->setTitle(tr("&Help"));
        for (const auto& c : categories_) c->OnUpdateTranslations();
    }
    QMainWindow::changeEvent(event);
}

// ------------------------------------------------------------------ visibility

void RosterWindow::FitToolbar() {
    // Every entry in sight, in the present language: the window is never
    // narrower than the toolbar's entries ("»" would hide the last ones).
    QToolBar* toolbar = findChild<QToolBar*>(QStringLiteral("mainToolBar"));
    if (!toolbar) return;
    toolbar->setMinimumWidth(0);
    toolbar->setMinimumWidth(toolbar->sizeHint().width());
}

void RosterWindow::InitialShow() {
    FitToolbar();
    if (settings_.general.isMaximized)
        showMaximized();
    else
        showNormal();
    if (settings_.general.hideMainWindow) {
        showMinimized();
        hide();
    }
    if (!settings_.general.isHiddenMode) tray_->Show();
}

void RosterWindow::Show() {
    if (isMaximized())
        showMaximized();
    else
        showNormal();
    raise();
    activateWindow();
    settings_.general.isHidden = false;
}

void RosterWindow::Hide() {
    hide();
    settings_.general.isHidden = true;
}

void RosterWindow::OnShowHide() {
    if (!isVisible() || isMinimized())
        Show();
    else
        Hide();
}

void RosterWindow::TrayMessageClicked() { Show(); }

void RosterWindow::UpdateShowHide() {
    if (showAction_) showAction_->setText(IsVisible() ? tr("&Hide") : tr("&Show"));
}

void RosterWindow::StartAfterShown() {
    if (!startAfterPaint_ || (IsVisible() && !painted_)) return;  // the first paint starts it
    startAfterPaint_ = false;
    OnStartStop();
}

bool RosterWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    // The window's widgets are painted and on the screen once the update
    // request of the window has been handled.
    if (event->type() == QEvent::UpdateRequest && !painted_) {
        painted_ = true;
        if (startAfterPaint_) QMetaObject::invokeMethod(this, "StartAfterShown", Qt::QueuedConnection);
    }
    return handled;
}

void RosterWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    UpdateShowHide();
}

void RosterWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    UpdateShowHide();
}

// ------------------------------------------------------------------ roster

void RosterWindow::ActivateTreeItem(QTreeWidgetItem* item) {
    if (state_ != ServerStopped) return;
    CursorHolder wait(this, Qt::WaitCursor);
    for (const auto& c : categories_)
        if (c->OnActivateItem(item)) break;
}

void RosterWindow::ShowContextMenu(const QPoint& pos) {
    QTreeWidgetItem* item = tree_->itemAt(pos);
    if (!item) return;
    for (const auto& c : categories_)
        if (c->OnItemContextMenu(pos, item)) break;
}

// ------------------------------------------------------------------ dialogs and pages

void RosterWindow::OnSettings() {
    const QString language = settings_.general.language;
    MainSettingsDialog dialog(this);
    dialog.SetSettings(settings_);
    TrayMenuHolder trayMenu(tray_);
    if (dialog.exec() == QDialog::Accepted) {
        dialog.GetSettings(&settings_);
        ReloadCategories();
        // Folders of removed archives go only once the settings without
        // those archives are on disk.
        if (SaveSettings()) RemoveArchiveFoldersInBackground(dialog.DroppedArchiveFolders(), this);
        if (settings_.general.isHiddenMode)
            tray_->Hide();
        else
            tray_->Show();
        updateManager_->SetAplicationSettings(settings_);
        if (settings_.general.language != language) Retranslate();
        return;
    }
    // The account can be linked or unlinked in the dialog, even when it is
    // then cancelled.
    ApplicationSettings::Profile profile;
    if (dialog.GetProfileSttings(&profile)) {
        settings_.profile = profile;
        SaveSettings();
    }
}

void RosterWindow::OnRunSetupWizard() {
    settings_.general.geometry = geometry();
    {
        TrayMenuHolder trayMenu(tray_);
        SetupWizard wizard(settings_, &config_, this);
        if (wizard.exec() == QDialog::Accepted) {
            wizard.GetSettings(&settings_);
            if (SaveSettingsImpl()) RemoveArchiveFoldersInBackground(wizard.DroppedArchiveFolders(), this);
            commandLine_.forceStartBroadcast = wizard.isAutostartServer();
        } else {
            commandLine_.forceStartBroadcast = false;
        }
    }
    ReleaseCategories();
    LoadSettings();
    ReloadCategories();
    UpdateCategories();
    PerformStartupActions();
}

void RosterWindow::OnSearchUPnP() {
    TrayMenuHolder trayMenu(tray_);
    DeviceLookupDialog dialog(this, DeviceLookupDialog::SearchAll);
    dialog.exec();
}

void RosterWindow::OnGoToPersonalCabinet() {
    QUrl url(WebFrontUrl() + QStringLiteral("/login"));
    url.setQuery(QStringLiteral("lang=%1&login=%2")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(settings_.general.language)),
                          QString::fromLatin1(QUrl::toPercentEncoding(settings_.profile.email))),
                 QUrl::StrictMode);
    QDesktopServices::openUrl(url);
}

void RosterWindow::OnLocalAddress() {
    TrayMenuHolder trayMenu(tray_);
    LocalAddressDialog dialog(config_, settings_, this);
    dialog.exec();
}

void RosterWindow::OnAboutKoravel() {
    QUrl url(WebFrontUrl() + QStringLiteral("/site"));
    url.setQuery(QStringLiteral("lang=%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(settings_.general.language))),
                 QUrl::StrictMode);
    QDesktopServices::openUrl(url);
}

void RosterWindow::OnInfo() {
    const QString link = WebFrontUrl() + QStringLiteral("/site?lang=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(settings_.general.language));
    QMessageBox::about(this, tr("About..."),
                       tr("<p align=\"center\"><b>%1</b> %2<br/><br/>Copyright &copy; %3 Koravel.<br/>All rights "
                          "reserved.<br/><br/><a href=\"%4\">koravel.net</a></p>")
                           .arg(QString::fromLatin1(kProduct), QString::fromStdString(ProgramVersionText()),
                                QStringLiteral("2021"), link.toHtmlEscaped()));
}

void RosterWindow::CheckForUpdates() {
    if (!updateManager_) return;
    updateManager_->CheckVersion();
    versionDialog_->show();
    versionDialog_->activateWindow();
}

void RosterWindow::CheckVersion(unsigned major_, unsigned minor_, unsigned build) {
    UpdateManager::UpdateInfo info;
    UpdateManager::GetUpdateInfo(major_, minor_, build, &info);
    checkUpdatesAction_->setIcon(QIcon(info.icon));
    if (info.status == UpdateManager::kNewVersion && !versionShown_ && !settings_.general.isHiddenMode &&
        settings_.general.notifyUpdates) {
        CheckForUpdates();
        versionShown_ = true;
    }
}

void RosterWindow::PerformDebugAction() {}
void RosterWindow::OnDebug() {}
