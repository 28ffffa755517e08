#include "wizard/SetupWizardRestorePages.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMovie>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QWizard>

#include "main_settings/ArchiveValidator.h"
#include "qnorvik/desktop_startup.h"
#include "startup/Log.h"
#include "utils/http_client.h"
#include "widgets/ReplyChannel.h"
#include "widgets/WorkerPool.h"
#include "wizard/CloudConfiguration.h"
#include "wizard/SetupWizardHeaderWidget.h"
#include "wizard/WizardPageKit.h"

using koravel_rest::version3::Client;

namespace {

const char* const kProduct = "Koravel Server";
const char* const kPictures = ":/customization/wizard/server-with-cameras-connection-to-cloud-config";

QString Picture(const char* suffix) { return QLatin1String(kPictures) + QLatin1String(suffix); }

// Information stack and picture stack of the start page.
enum { kInfoText, kNetworkErrorText, kAuthorizingText, kWrongCredentialsText, kSearchingText, kLoadErrorText };
enum { kInfoPicture, kSignInPicture, kAnimation, kLoadErrorPicture };

QLabel* InfoLabel(const QString& text, QWidget* parent) {
    QLabel* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// The strip of texts at the top of the start and list pages.
QStackedWidget* InfoStack(QWidget* parent) {
    QStackedWidget* stack = new QStackedWidget(parent);
    stack->setObjectName(QStringLiteral("infoStack"));
    stack->setMinimumHeight(65);
    return stack;
}

}  // namespace

// -------------------------------------------------------------- receiver

struct ConfigsReceiver::Fetch {
    ConfigsReceiver* target = nullptr;  // GUI thread only
    std::atomic<bool> cancelled{false};
    // The release ends the request in progress too.
    const std::shared_ptr<koravel_rest::RequestAbort> abort = std::make_shared<koravel_rest::RequestAbort>();
    QSharedPointer<utils::HttpProxyInfo> proxy;
    std::string apiUrl;
    Client::SessionAuthInfo auth;
    // To the receiver's thread; closed by the release or the end.
    std::shared_ptr<ReplyChannel> reply;

    template <typename F>
    void Post(F f) {
        reply->Post(std::move(f));
    }
    // False when released while waiting.
    bool Wait(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (cancelled) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return !cancelled;
    }
    int Run(ConfigurationInfoList* configs);
};

int ConfigsReceiver::Fetch::Run(ConfigurationInfoList* configs) {
    Client client(proxy.data(), apiUrl, utils::ModeAuto);
    Client::SessionInfo session;
    try {
        for (int tries = 1; session.sessionId.empty(); ++tries) {
            try {
                client.NewSession(auth, &session);
                if (session.sessionId.empty()) throw koravel_rest::BadDataError("koravel_rest: empty session id");
            } catch (const koravel_rest::TooFrequentApiError& e) {
                if (tries >= kMaxSessionTries) throw;
                const int wait = std::min(std::max(e.RetryDelayMs(), 0), kMaxRetryWaitMs) + 1000;
                QNORVIK_LOG(Info) << "ConfigsReceiver: the cloud asks to wait " << e.RetryDelayMs() << " ms; waiting "
                                  << wait << " ms";
                if (!Wait(wait)) return kSessionFailed;
            }
        }
    } catch (const koravel_rest::NetworkError& e) {
        QNORVIK_LOG(Warning) << "ConfigsReceiver: opening a session: " << e.what();
        return kNetworkError;
    } catch (const koravel_rest::ApiError& e) {
        QNORVIK_LOG(Warning) << "ConfigsReceiver: opening a session: API error " << e.Code();
        return e.Code() == 10001 ? kWrongCredentials : kSessionFailed;
    } catch (const std::exception& e) {
        QNORVIK_LOG(Warning) << "ConfigsReceiver: opening a session: " << e.what();
        return kSessionFailed;
    }
    auto closeSession = [&] {
        try {
            client.DeleteSession(session.sessionId);
        } catch (const std::exception& e) {
            QNORVIK_LOG(Warning) << "ConfigsReceiver: closing the session: " << e.what();
        }
    };
    if (cancelled) {
        closeSession();
        return kSessionFailed;
    }
    Post([this] {
        if (target) emit target->authorized();
    });
    int code = kOk;
    try {
        client.EnumConfigurations(session.sessionId, configs);
    } catch (const koravel_rest::NetworkError& e) {
        QNORVIK_LOG(Warning) << "ConfigsReceiver: listing the configurations: " << e.what();
        code = kNetworkError;
    } catch (const koravel_rest::ApiError& e) {
        QNORVIK_LOG(Warning) << "ConfigsReceiver: listing the configurations: API error " << e.Code();
        code = e.Code() == 10001 ? kWrongCredentials : kListFailed;
    } catch (const std::exception& e) {
        QNORVIK_LOG(Warning) << "ConfigsReceiver: listing the configurations: " << e.what();
        code = kListFailed;
    }
    closeSession();
    return code;
}

ConfigsReceiver::ConfigsReceiver() = default;

ConfigsReceiver::~ConfigsReceiver() { Release(); }

void ConfigsReceiver::Execute(int operation) {
    Release();
    auto fetch = std::make_shared<Fetch>();
    fetch->target = this;
    fetch->proxy = proxy;
    fetch->apiUrl = apiUrl;
    fetch->auth = auth;
    fetch->reply = ReplyChannel::Open(this);
    fetch_ = fetch;
    running_ = true;
    const bool started = WorkerPool::Desktop().Post([fetch, operation] {
        ConfigurationInfoList configs;
        int code;
        {
            koravel_rest::RequestAbort::Scope scope(fetch->abort);
            code = fetch->Run(&configs);
        }
        fetch->Post([fetch, operation, code, configs] {
            if (fetch->target) fetch->target->Finish(operation, code, configs);
        });
    });
    if (!started) fetch->Post([fetch, operation] {
        if (fetch->target) fetch->target->Finish(operation, kNetworkError, ConfigurationInfoList());
    });
}

void ConfigsReceiver::Finish(int operation, int code, const ConfigurationInfoList& configs) {
    if (code == kOk) configs_ = configs;
    running_ = false;
    // The last thing the fetch hands over: its way back goes now.
    if (fetch_) fetch_->reply->Close();
    fetch_.reset();
    emit Completed(operation, code);
}

void ConfigsReceiver::Release() {
    if (!fetch_) return;
    fetch_->target = nullptr;
    fetch_->cancelled = true;
    fetch_->abort->Abort();
    // What waits there holds the fetch: it goes with the channel's close.
    fetch_->reply->Close();
    fetch_.reset();
    running_ = false;
}

// ------------------------------------------------------------ start page

SetupWizardConfigStartPage::SetupWizardConfigStartPage(ApplicationSettings* settings, QWidget* parent, int nextId,
                                                       const QString& infoText, const QString& title,
                                                       const QPixmap& icon, unsigned short stepCount,
                                                       unsigned short step, bool animate)
    : QWizardPage(parent), settings_(settings), nextId_(nextId) {
    SetupWizardHeaderWidget* header = nullptr;
    QVBoxLayout* layout = wizard_kit::PageLayout(this, &header);
    infoStack_ = InfoStack(this);
    const QString texts[] = {
        infoText,
        tr("<html><head/><body><p>Network error.</p><p>Please check your network connection.</p></body></html>"),
        tr("<html><head/><body><p>Authorization...</p></body></html>"),
        tr("<html><head/><body><p>Wrong email address or password.</p><p>Please check your keyboard layout and Caps "
           "Lock.</p></body></html>"),
        tr("<html><head/><body><p>Searching for available Koravel Server configurations in the Koravel "
           "cloud...</p></body></html>"),
        tr("<html><head/><body><p>Koravel Server configurations failed to load.</p></body></html>")};
    for (const QString& text : texts) infoStack_->addWidget(InfoLabel(text, infoStack_));
    layout->addWidget(infoStack_);
    layout->addStretch();
    pictureStack_ = new QStackedWidget(this);
    pictureStack_->setObjectName(QStringLiteral("pictureStack"));
    pictureStack_->addWidget(wizard_kit::PictureLabel(Picture(".png"), pictureStack_));
    pictureStack_->addWidget(wizard_kit::PictureLabel(Picture("-sign-in-success.png"), pictureStack_));
    QLabel* animation = new QLabel(pictureStack_);
    animation->setAlignment(Qt::AlignCenter);
    movie_ = new QMovie(Picture(".gif"), QByteArray(), this);
    movie_->setSpeed(200);
    animation->setMovie(movie_);
    pictureStack_->addWidget(animation);
    pictureStack_->addWidget(wizard_kit::PictureLabel(Picture("-not-success.png"), pictureStack_));
    layout->addWidget(pictureStack_);
    layout->addStretch();
    QFormLayout* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->setContentsMargins(100, 0, 100, 10);
    emailEdit_ = new QLineEdit(this);
    emailEdit_->setObjectName(QStringLiteral("emailEdit"));
    emailEdit_->setMinimumWidth(200);
    passwordEdit_ = new QLineEdit(this);
    passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit_->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Email address:"), emailEdit_);
    form->addRow(tr("Password:"), passwordEdit_);
    layout->addLayout(form);
    header->init(title, icon, stepCount, step, animate);
    connect(emailEdit_, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
    connect(passwordEdit_, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
    connect(&receiver_, &ConfigsReceiver::Completed, this, &SetupWizardConfigStartPage::onConfigsReceiverDone);
    connect(&receiver_, &ConfigsReceiver::authorized, this, &SetupWizardConfigStartPage::onAuthorized);
}

SetupWizardConfigStartPage::~SetupWizardConfigStartPage() { receiver_.Release(); }

void SetupWizardConfigStartPage::ShowState(int text, int picture) {
    infoStack_->setCurrentIndex(text);
    pictureStack_->setCurrentIndex(picture);
}

void SetupWizardConfigStartPage::SetWizardButtons(bool enabled) {
    if (!wizard()) return;
    for (QWizard::WizardButton b : {QWizard::NextButton, QWizard::BackButton})
        if (QAbstractButton* button = wizard()->button(b)) button->setEnabled(enabled);
}

void SetupWizardConfigStartPage::initializePage() {
    connect(wizard(), &QDialog::rejected, this, &SetupWizardConfigStartPage::onWizardCancelled,
            Qt::UniqueConnection);
    ShowState(kInfoText, kInfoPicture);
    emailEdit_->setText(settings_->profile.email);
    passwordEdit_->clear();
}

bool SetupWizardConfigStartPage::isComplete() const {
    return !receiver_.IsRunning() && !emailEdit_->text().isEmpty() && !passwordEdit_->text().isEmpty();
}

void SetupWizardConfigStartPage::updateFocus() {
    (emailEdit_->text().isEmpty() ? emailEdit_ : passwordEdit_)->setFocus(Qt::OtherFocusReason);
}

bool SetupWizardConfigStartPage::validatePage() {
    if (proceeding_) return true;
    if (receiver_.IsRunning()) return false;
    SetWizardButtons(false);
    ShowState(kAuthorizingText, kAnimation);
    movie_->start();
    receiver_.auth = Client::SessionAuthInfo();
    receiver_.auth.login = emailEdit_->text().toUtf8().toStdString();
    receiver_.auth.password = passwordEdit_->text().toUtf8().toStdString();
    receiver_.proxy = GetHttpProxyInfoFromSettings(settings_->httpProxy);
    receiver_.apiUrl = settings_->general.koravelApiUrl.toUtf8().toStdString();
    receiver_.Execute(0);
    return false;
}

void SetupWizardConfigStartPage::onAuthorized() { infoStack_->setCurrentIndex(kSearchingText); }

void SetupWizardConfigStartPage::onConfigsReceiverDone(int, int code) {
    movie_->stop();
    SetWizardButtons(true);
    emit completeChanged();
    switch (code) {
    case ConfigsReceiver::kOk: ShowState(kInfoText, kInfoPicture); break;
    case ConfigsReceiver::kNetworkError: ShowState(kNetworkErrorText, kLoadErrorPicture); break;
    case ConfigsReceiver::kWrongCredentials: ShowState(kWrongCredentialsText, kSignInPicture); break;
    case ConfigsReceiver::kListFailed: ShowState(kLoadErrorText, kLoadErrorPicture); break;
    default: ShowState(kNetworkErrorText, kLoadErrorPicture); break;
    }
    if (code != ConfigsReceiver::kOk) return;
    emit configsReceived(receiver_.Configurations());
    proceeding_ = true;
    if (wizard()) wizard()->next();
    proceeding_ = false;
}

void SetupWizardConfigStartPage::onWizardCancelled() {
    if (!receiver_.IsRunning()) return;
    receiver_.Release();
    movie_->stop();
    SetWizardButtons(true);
    ShowState(kInfoText, kInfoPicture);
}

// ------------------------------------------------------------- list page

SetupWizardConfigListPage::SetupWizardConfigListPage(ApplicationSettings* settings, QWidget* parent, int nextId,
                                                     const QString& title, const QPixmap& icon,
                                                     unsigned short stepCount, unsigned short step, bool animate)
    : QWizardPage(parent), settings_(settings), nextId_(nextId) {
    SetupWizardHeaderWidget* header = nullptr;
    QVBoxLayout* layout = wizard_kit::PageLayout(this, &header);
    infoStack_ = InfoStack(this);
    infoStack_->addWidget(InfoLabel(
        tr("<html><head/><body><p>Choose a Koravel Server configuration from the list.</p></body></html>"),
        infoStack_));
    noConfigsLabel_ = InfoLabel(
        tr("<html><head/><body><p>There are no Koravel Server configurations to restore.</p></body></html>"),
        infoStack_);
    infoStack_->addWidget(noConfigsLabel_);
    layout->addWidget(infoStack_);
    layout->addStretch();
    pictureStack_ = new QStackedWidget(this);
    pictureStack_->addWidget(wizard_kit::PictureLabel(Picture("-list-success.png"), pictureStack_));
    pictureStack_->addWidget(wizard_kit::PictureLabel(Picture("-list-not-success.png"), pictureStack_));
    layout->addWidget(pictureStack_);
    layout->addStretch();
    model_ = new QStandardItemModel(this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("configTable"));
    table_->setAccessibleName(tr("Configurations"));
    table_->setModel(model_);
    table_->setMaximumHeight(120);
    table_->setTabKeyNavigation(false);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setCornerButtonEnabled(false);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->setDefaultSectionSize(21);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QVBoxLayout* tableBox = new QVBoxLayout;
    tableBox->setContentsMargins(40, 0, 40, 0);
    tableBox->addWidget(table_);
    layout->addLayout(tableBox);
    layout->addStretch();
    header->init(title, icon, stepCount, step, animate);
    connect(model_, &QStandardItemModel::itemChanged, this, &SetupWizardConfigListPage::onChecked);
    connect(table_, &QTableView::clicked, this, &SetupWizardConfigListPage::onSelected);
}

void SetupWizardConfigListPage::SetNoConfigurationsText(const QString& text) { noConfigsLabel_->setText(text); }

bool SetupWizardConfigListPage::event(QEvent* e) {
    if (e->type() == QEvent::Show) customResize();
    return QWizardPage::event(e);
}

void SetupWizardConfigListPage::setConfigs(const ConfigurationInfoList& configs) {
    const bool empty = configs.empty();
    infoStack_->setCurrentIndex(empty ? 1 : 0);
    pictureStack_->setCurrentIndex(empty ? 1 : 0);
    table_->setVisible(!empty);
    configs_ = configs;
    model_->removeRows(0, model_->rowCount());
    const QSignalBlocker block(model_);
    for (size_t i = 0; i < configs.size(); ++i) {
        const Client::ConfigurationInfo& c = configs[i];
        const QString name = QString::fromStdString(c.serverName);
        QStandardItem* nameItem =
            new QStandardItem(QIcon(QStringLiteral(":/qnorvik/wizard/app_resources/wizard/config_black_14x14px.png")),
                              name);
        nameItem->setToolTip(name.toHtmlEscaped());
        nameItem->setCheckable(true);
        nameItem->setCheckState(Qt::Unchecked);
        QStandardItem* stateItem = new QStandardItem(c.connected ? tr("online") : tr("offline"));
        QStandardItem* timeItem = new QStandardItem(
            QDateTime::fromSecsSinceEpoch(c.lastModified).toLocalTime().toString(QStringLiteral("HH:mm:ss dd/MM/yyyy")));
        QList<QStandardItem*> row{nameItem, stateItem, timeItem};
        for (QStandardItem* item : row) {
            item->setEditable(false);
            if (i % 2 == 1) item->setBackground(QColor(246, 246, 246));
        }
        model_->appendRow(row);
    }
    customResize();
    emit completeChanged();
}

void SetupWizardConfigListPage::customResize() {
    if (model_->columnCount() < 3) return;
    table_->resizeColumnsToContents();
    const int w1 = table_->columnWidth(1);
    const int w2 = table_->columnWidth(2);
    table_->setColumnWidth(2, w2 + 5);
    table_->setColumnWidth(1, w1 + 50);
    const QMargins m = table_->contentsMargins();
    const int scroll = table_->verticalScrollBar()->isVisible() ? table_->verticalScrollBar()->width() : 0;
    table_->setColumnWidth(0, std::max(0, table_->width() - scroll - m.left() - m.right() - (w1 + 50) - (w2 + 5)));
}

void SetupWizardConfigListPage::onSelected(const QModelIndex& index) {
    QStandardItem* item = model_->item(index.row(), 0);
    if (item && item->checkState() != Qt::Checked) item->setCheckState(Qt::Checked);
}

void SetupWizardConfigListPage::onChecked(QStandardItem* item) {
    emit completeChanged();
    if (item->column() != 0 || item->checkState() != Qt::Checked) return;
    table_->setCurrentIndex(item->index());
    for (int r = 0; r < model_->rowCount(); ++r) {
        QStandardItem* other = model_->item(r, 0);
        if (other != item && other->checkState() == Qt::Checked) {
            other->setCheckState(Qt::Unchecked);
            break;
        }
    }
}

bool SetupWizardConfigListPage::isComplete() const {
    for (int r = 0; r < model_->rowCount(); ++r)
        if (model_->item(r, 0)->checkState() == Qt::Checked) return true;
    return false;
}

Client::ConfigurationInfo SetupWizardConfigListPage::currentConfig() const {
    for (int r = 0; r < model_->rowCount() && static_cast<size_t>(r) < configs_.size(); ++r)
        if (model_->item(r, 0)->checkState() == Qt::Checked) return configs_[r];
    return Client::ConfigurationInfo();
}

bool SetupWizardConfigListPage::checkForOffline(const Client::ConfigurationInfo& cfg) {
    if (!cfg.connected) return true;
    return QMessageBox::warning(this, QLatin1String(kProduct),
                                tr("The server with the selected configuration is connected to the cloud. Restoring "
                                   "that configuration may cause errors. Are you sure you want to continue?"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool SetupWizardConfigListPage::restoreWithSomeOldSettings(ApplicationSettings& out, ApplicationSettings old,
                                                           const Client::ConfigurationInfo& cfg) {
    std::string error;
    if (ConvertCloudConfiguration(cfg.content, QString::fromStdString(cfg.serverName), old, &out, &error)) return true;
    QNORVIK_LOG(Warning) << "SetupWizardConfigListPage::restoreWithSomeOldSettings: the configuration of `"
                         << cfg.serverName << "' is not usable: " << error;
    return false;
}

bool SetupWizardConfigListPage::restoreConfig(const Client::ConfigurationInfo& cfg) {
    ApplicationSettings restored;
    if (!restoreWithSomeOldSettings(restored, *settings_, cfg)) return false;
    const bool repaired = RepairArchives(&restored, false);
    restoredSettings_ = restored;
    return !repaired || ConfirmRepairedArchives(this);
}

bool SetupWizardConfigListPage::validatePage() {
    const Client::ConfigurationInfo cfg = currentConfig();
    if (!checkForOffline(cfg) || !restoreConfig(cfg)) return false;
    restored_ = true;
    return true;
}

// ----------------------------------------------------------- finish page

SetupWizardConfigFinishPage::SetupWizardConfigFinishPage(QWidget* parent, const QString& title, const QPixmap& icon,
                                                         unsigned short stepCount, unsigned short step, bool animate)
    : QWizardPage(parent) {
    SetupWizardHeaderWidget* header = nullptr;
    QVBoxLayout* layout = wizard_kit::PageLayout(this, &header);
    QLabel* text = InfoLabel(
        QCoreApplication::translate("SetupWizardRestoreConfigFinishPage",
                                    "<html><head/><body><p>Click Finish to apply the configuration.</p></body></html>"),
        this);
    text->setMinimumHeight(65);
    layout->addWidget(text);
    layout->addStretch();
    layout->addWidget(wizard_kit::PictureLabel(Picture("-success.png"), this));
    setFinalPage(true);
    header->init(title, icon, stepCount, step, animate);
}

// --------------------------------------------------------- archive repair

bool RepairArchives(ApplicationSettings* settings, bool resetOnSizeProblem) {
    auto& archives = settings->archives;
    for (auto& entry : archives) entry.second.isLocal = ApplicationSettings::Archive::IsLocalArchive(entry.second.path);
    if (!archives.empty() && std::none_of(archives.begin(), archives.end(), [](const auto& e) {
            return e.second.isLocal && e.second.isDefault;
        }))
        archives.begin()->second.isDefault = true;
    bool repaired = false;
    for (auto& entry : archives) {
        ApplicationSettings::Archive& a = entry.second;
        if (!a.isLocal) continue;
        // A size beyond any disk is a size problem, not a wrapped number.
        const int sizeGb = static_cast<int>(std::min<unsigned>(a.sizeLimit, INT_MAX));
        const int code = ArchiveValidator::validatePath(a.path, sizeGb);
        if (code == ArchiveValidator::kUsable) continue;
        QNORVIK_LOG(Warning) << "RepairArchives: archive " << a.id.AsInt() << " at `" << a.path.toUtf8().constData()
                             << "' fails its check (" << code << "); it is switched off";
        a.useArchive = false;
        repaired = true;
        if (a.isDefault && (code != ArchiveValidator::kSizeTooLarge || resetOnSizeProblem))
            a.path = QDir::toNativeSeparators(GetFileInWorkDirectory(QStringLiteral("archive")));
    }
    return repaired;
}

bool ConfirmRepairedArchives(QWidget* parent) {
    return QMessageBox::warning(parent, QLatin1String(kProduct),
                                QCoreApplication::translate(
                                    "SetupWizardConfigListPage",
                                    "The archive settings in the selected configuration are incorrect. Using them "
                                    "could destabilize your system. Would you like to continue with a disabled "
                                    "archive?"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}
