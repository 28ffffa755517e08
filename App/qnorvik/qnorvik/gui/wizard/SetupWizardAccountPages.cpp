#include "wizard/SetupWizardAccountPages.h"

#include <exception>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>
#include <QWizard>

#include "koravel_rest/client.h"
#include "qnorvik/settings_io.h"
#include "startup/Log.h"
#include "utils/http_client.h"
#include "velmora/local_view.h"
#include "widgets/BackgroundResult.h"
#include "widgets/CursorHolder.h"
#include "wizard/SetupWizardHeaderWidget.h"
#include "wizard/WizardPageKit.h"

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

QLineEdit* FieldEdit(const char* name, QWidget* parent) {
    QLineEdit* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMinimumWidth(200);
    return edit;
}

// Runs one cloud call on a client made for it from the settings.
template <typename Call>
void WithClient(const ApplicationSettings& settings, Call call) {
    const QSharedPointer<utils::HttpProxyInfo> proxy = GetHttpProxyInfoFromSettings(settings.httpProxy);
    koravel_rest::version3::Client client(proxy.data(), Utf8(settings.general.koravelApiUrl), utils::ModeAuto);
    call(client);
}

// Runs work on the desktop's pool while the page waits in an event loop of
// its own, so that the window (and its Cancel) keeps answering for the
// whole call. False, at once, when the wizard is cancelled or leaves the
// page meanwhile: the late answer is dropped, and the call's request is
// aborted (the pool's thread is not held until the cloud answers).
template <class R, class F>
bool AwaitCloudCall(QWizard* w, F work, R* reply) {
    QEventLoop loop;
    bool ended = false;
    const auto abort = std::make_shared<koravel_rest::RequestAbort>();
    RunInBackground<R>(
        [abort, work] {
            koravel_rest::RequestAbort::Scope scope(abort);
            return work();
        },
        &loop, [&](const R& r) {
            *reply = r;
            ended = true;
            loop.quit();
        });
    const int id = w ? w->currentId() : -1;
    if (w) {
        QObject::connect(w, &QDialog::finished, &loop, &QEventLoop::quit);
        QObject::connect(w, &QWizard::currentIdChanged, &loop, &QEventLoop::quit);
    }
    loop.exec();
    const bool answered = ended && !(w && (!w->isVisible() || w->currentId() != id));
    if (!answered) abort->Abort();
    return answered;
}

struct CloudCallReply {
    bool done = false;  // false also when the pool refused the run
    long long uin = 0;
    std::string password;
    std::exception_ptr error;
};

// One attach call for the account's e-mail.
CloudCallReply AttachCall(const ApplicationSettings& settings, const std::string& email, const std::string& name,
                  const std::string& deviceId, const std::string& instanceId, const std::string& extra) {
    CloudCallReply r;
    try {
        WithClient(settings, [&](koravel_rest::version3::Client& client) {
            client.Personalize(email, name, deviceId, instanceId, extra, &r.uin, &r.password);
        });
        r.done = true;
    } catch (...) {
        r.error = std::current_exception();
    }
    return r;
}

QLabel* CloudWaitLabel(QWidget* parent) {
    QLabel* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("waitLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->hide();
    return label;
}

QString LinkingText() {
    return QCoreApplication::translate("SetupWizardPersonalizeServerPage", "Linking the server to your Koravel account...");
}

}  // namespace

QString AttachFailureDetail(const char* operation, const QString& email, const QString& serverName, bool* notFound,
                            bool* networkError) {
    try {
        throw;
    } catch (const koravel_rest::NetworkError& e) {
        QNORVIK_LOG(Warning) << operation << ": " << e.what();
        if (networkError) *networkError = true;
        return QCoreApplication::translate("SetupWizardPersonalizeServerPage", "Network connection error",
                                           "Has punctuation sign after");
    } catch (const koravel_rest::ApiError& e) {
        QNORVIK_LOG(Warning) << operation << ": API error " << e.Code();
        if (e.Code() == 10004 || e.Code() == 10006) {
            *notFound = true;
            return QCoreApplication::translate("SetupWizardPersonalizeServerPage", "There is no <b>%1</b> account",
                                               "Has punctuation sign after")
                .arg(email.toHtmlEscaped());
        }
        if (e.Code() == 10005)
            return QCoreApplication::translate("SetupWizardPersonalizeServerPage",
                                               "There is already a server named <b>%1</b>",
                                               "Has punctuation sign after")
                .arg(serverName.toHtmlEscaped());
    } catch (const std::exception& e) {
        QNORVIK_LOG(Warning) << operation << ": " << e.what();
    }
    return QString();
}

// ------------------------------------------------------------ attach page

SetupWizardPersonalizeServerPage::SetupWizardPersonalizeServerPage(ApplicationSettings* settings, Json::Value* config,
                                                                   QWidget* parent, int nextId,
                                                                   int nextIdWhenNoAccount, const QString& title,
                                                                   const QPixmap& pixmap, unsigned short stepCount,
                                                                   unsigned short step, bool animate)
    : QWizardPage(parent),
      settings_(settings),
      config_(config),
      nextId_(nextId),
      nextIdWhenNoAccount_(nextIdWhenNoAccount) {
    SetupWizardHeaderWidget* header = nullptr;
    QVBoxLayout* layout = wizard_kit::PageLayout(this, &header);
    layout->addWidget(wizard_kit::IntroLabel(
        tr("<html><head/><body><p>Please enter the email address associated with your Koravel account.</p><p>If "
           "you haven't yet registered, a Koravel account will be automatically created.</p></body></html>"),
        this));
    layout->addWidget(wizard_kit::PictureLabel(QStringLiteral(":/customization/wizard/cameras_with_cloud.png"), this));
    QFormLayout* form = new QFormLayout;
    form->setContentsMargins(100, 10, 100, 10);
    emailEdit_ = FieldEdit("emailEdit", this);
    form->addRow(tr("Email address:"), emailEdit_);
    serverNameCombo_ = new QComboBox(this);
    serverNameCombo_->setObjectName(QStringLiteral("serverNameCombo"));
    serverNameCombo_->setEditable(true);
    serverNameCombo_->addItems({tr("Home"), tr("Office"), tr("Store"), tr("Construction site"), tr("Playroom"),
                                tr("Living room"), tr("Kitchen"), tr("Bedroom"), tr("Street"), tr("Pet space")});
    serverNameCombo_->setEditText(QString());
    serverNameCombo_->lineEdit()->setPlaceholderText(tr("Camera location"));
    form->addRow(tr("Location:"), serverNameCombo_);
    layout->addLayout(form);
    waitLabel_ = CloudWaitLabel(this);
    waitLabel_->setText(tr("Linking the server to your Koravel account..."));
    layout->addWidget(waitLabel_);
    if (config_) {
        QPushButton* local = new QPushButton(tr("Use without an account"), this);
        local->setObjectName(QStringLiteral("withoutAccountButton"));
        local->setToolTip(tr("Watch and record on this computer only; players reach the server at its local "
                             "address (Help, Local address...)"));
        connect(local, &QPushButton::clicked, this, &SetupWizardPersonalizeServerPage::UseWithoutAccount);
        QHBoxLayout* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(local);
        row->addStretch();
        layout->addLayout(row);
    }
    layout->addStretch();
    connect(emailEdit_, &QLineEdit::textChanged, this, &SetupWizardPersonalizeServerPage::emailChanged);
    connect(emailEdit_, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
    connect(serverNameCombo_, &QComboBox::editTextChanged, this, &QWizardPage::completeChanged);
    header->init(title, pixmap, stepCount, step, animate);
}

SetupWizardPersonalizeServerPage::~SetupWizardPersonalizeServerPage() = default;

void SetupWizardPersonalizeServerPage::initializePage() {
    emailEdit_->setText(settings_->profile.email);
    serverNameCombo_->setEditText(settings_->profile.serverName);
}

bool SetupWizardPersonalizeServerPage::isComplete() const {
    return !waiting_ && !emailEdit_->text().isEmpty() && !serverNameCombo_->currentText().isEmpty();
}

int SetupWizardPersonalizeServerPage::nextId() const { return accountNotFound_ ? nextIdWhenNoAccount_ : nextId_; }

void SetupWizardPersonalizeServerPage::setEmail(const QString& text) {
    if (emailEdit_->text() != text) emailEdit_->setText(text);
}

bool SetupWizardPersonalizeServerPage::AttachServer(const QString& email, const QString& name,
                                                    const QString& deviceId, const char* operation, QString* detail) {
    abandoned_ = false;
    const std::string instanceId =
        email == settings_->profile.email ? Utf8(QTime::currentTime().toString(Qt::TextDate)) : std::string();
    const ApplicationSettings settings = *settings_;
    const std::string e = Utf8(email), n = Utf8(name), id = Utf8(deviceId), extra = GetExtraPersonalizationData();
    CloudCallReply reply;
    SetWaiting(true);
    const bool answered = AwaitCloudCall<CloudCallReply>(
        wizard(), [settings, e, n, id, instanceId, extra] { return AttachCall(settings, e, n, id, instanceId, extra); },
        &reply);
    SetWaiting(false);
    if (!answered) {
        // Nothing is said about a request the user left.
        QNORVIK_LOG(Info) << operation << ": the attach request was abandoned";
        abandoned_ = true;
        return false;
    }
    if (!reply.done) {
        if (reply.error) {
            try {
                std::rethrow_exception(reply.error);
            } catch (...) {
                *detail = AttachFailureDetail(operation, email, name, &accountNotFound_, &networkError_);
            }
        }
        return false;
    }
    settings_->profile.email = email;
    settings_->profile.serverName = name;
    settings_->profile.uin = reply.uin;
    settings_->profile.password = QString::fromStdString(reply.password);
    return true;
}

void SetupWizardPersonalizeServerPage::SetWaiting(bool on) {
    waiting_ = on;
    waitLabel_->setVisible(on);
    // Read-only rather than disabled: the keyboard focus stays where it was
    // (a disabled field would hand it to "Use without an account", which
    // the next Return would then press).
    emailEdit_->setReadOnly(on);
    serverNameCombo_->lineEdit()->setReadOnly(on);
    if (on)
        cursor_.reset(new CursorHolder(this, Qt::BusyCursor));
    else
        cursor_.reset();
    emit completeChanged();
}

bool SetupWizardPersonalizeServerPage::AfterFailedAttach(const QString& name, const QString& detail) {
    if (abandoned_) return false;
    if (accountNotFound_) {
        settings_->profile.serverName = name;
        return true;
    }
    const QString title = tr("Cannot link server to account", "Has punctuation sign after");
    if (networkError_ && config_) {
        // The cloud cannot be reached: the road without it is offered.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Koravel Server"), QStringLiteral("%1: %2!").arg(title, detail),
                        QMessageBox::NoButton, this);
        QPushButton* local = box.addButton(tr("Use without an account"), QMessageBox::AcceptRole);
        // Return keeps the page, as the other errors do; the road without
        // the cloud is the user's own choice.
        box.setDefaultButton(box.addButton(QMessageBox::Ok));
        box.exec();
        if (box.clickedButton() != local) return false;
        TurnOnLocalView();
        return true;
    }
    wizard_kit::ShowStepError(this, title, detail);
    return false;
}

void SetupWizardPersonalizeServerPage::TurnOnLocalView() {
    const Json::Value& was = config_->isObject() ? (*config_)["localView"] : Json::Value::nullSingleton();
    const bool on = was.isObject() && was["useLocalView"].isBool() && was["useLocalView"].asBool() &&
                    was["passwordHash"].isString() && !was["passwordHash"].asString().empty() &&
                    was["streamerPort"].isIntegral() && was["streamerPort"].asInt() > 0;
    if (!on) velmora::TurnOnFirstStartLocalView(config_);
    pickedLocalView_ = pickedLocalView_ || !on;
    orv_settings::LoadLocalViewSettings((*config_)["localView"], &settings_->localView);
    QNORVIK_LOG(Info) << "SetupWizardPersonalizeServerPage: no account; local view "
                      << (on ? "kept" : "turned on") << " at port " << settings_->localView.streamerPort;
}

void SetupWizardPersonalizeServerPage::RepickTakenLocalViewPort() {
    if (!pickedLocalView_ || !config_ || !settings_->localView.useLocalView) return;
    const int port = static_cast<int>(settings_->localView.streamerPort);
    if (velmora::LocalViewPortFree(port)) return;
    velmora::TurnOnFirstStartLocalView(config_);
    orv_settings::LoadLocalViewSettings((*config_)["localView"], &settings_->localView);
    QNORVIK_LOG(Info) << "SetupWizardPersonalizeServerPage: port " << port << " was taken meanwhile; local view is at "
                      << settings_->localView.streamerPort;
}

void SetupWizardPersonalizeServerPage::UseWithoutAccount() {
    if (!config_ || !wizard()) return;
    TurnOnLocalView();
    withoutAccount_ = true;
    wizard()->next();
    withoutAccount_ = false;
}

bool SetupWizardPersonalizeServerPage::validatePage() {
    if (waiting_) return false;
    accountNotFound_ = false;
    networkError_ = false;
    if (withoutAccount_) return true;
    const QString name = serverNameCombo_->currentText();
    QString detail;
    if (!AttachServer(emailEdit_->text(), name, settings_->profile.uid,
                      "SetupWizardPersonalizeServerPage::validatePage", &detail))
        return AfterFailedAttach(name, detail);
    if (config_) orv_settings::SaveProfileSettings(settings_->profile, config_);
    return true;
}

// ----------------------------------------------------------- sign-up page

SetupWizardCreateNewAccountPage::SetupWizardCreateNewAccountPage(ApplicationSettings* settings, Json::Value* config,
                                                                 QWidget* parent, int nextId, const QString& title,
                                                                 const QPixmap& pixmap, unsigned short stepCount,
                                                                 unsigned short step, bool animate)
    : QWizardPage(parent), settings_(settings), config_(config), nextId_(nextId) {
    SetupWizardHeaderWidget* header = nullptr;
    QVBoxLayout* layout = wizard_kit::PageLayout(this, &header);
    layout->addWidget(wizard_kit::IntroLabel(
        tr("<html><head/><body><p>It looks like you haven't created a Koravel account yet.<br/>Please enter your "
           "email address and password to create one. By the way, it's free.</p></body></html>"),
        this));
    QFormLayout* form = new QFormLayout;
    form->setContentsMargins(100, 20, 100, 10);
    emailEdit_ = FieldEdit("emailEdit", this);
    passwordEdit_ = FieldEdit("passwordEdit", this);
    passwordEdit_->setEchoMode(QLineEdit::Password);
    passwordAgainEdit_ = FieldEdit("passwordAgainEdit", this);
    passwordAgainEdit_->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Email address:"), emailEdit_);
    form->addRow(tr("Password:"), passwordEdit_);
    form->addRow(tr("Reenter password:"), passwordAgainEdit_);
    setTabOrder(emailEdit_, passwordEdit_);
    setTabOrder(passwordEdit_, passwordAgainEdit_);
    QHBoxLayout* agreement = new QHBoxLayout;
    agreementCheck_ = new QCheckBox(this);
    agreementCheck_->setObjectName(QStringLiteral("agreementCheck"));
    agreementCheck_->setFocusPolicy(Qt::NoFocus);
    agreementCheck_->setMinimumWidth(25);
    const QString web = wizard_kit::WebFrontUrl();
    QLabel* terms = new QLabel(
        tr("<html><head/><body><p>I agree to the <a href=\"%1/terms-of-service/\"><span style=\" text-decoration: "
           "underline; color:#0000ff;\">Terms of Service</span></a> and <a href=\"%1/privacy/\"><span style=\" "
           "text-decoration: underline; color:#0000ff;\">Privacy Policy</span></a></p></body></html>")
            .arg(web.toHtmlEscaped()),
        this);
    terms->setObjectName(QStringLiteral("termsLabel"));
    terms->setOpenExternalLinks(true);
    // Both links whole at the wizard's width, in every language.
    terms->setWordWrap(true);
    // Read out as the sentence beside it.
    agreementCheck_->setAccessibleName(QTextDocumentFragment::fromHtml(terms->text()).toPlainText());
    agreement->addWidget(agreementCheck_);
    agreement->addWidget(terms, 1);
    form->addRow(QString(), agreement);
    layout->addLayout(form);
    waitLabel_ = CloudWaitLabel(this);
    layout->addWidget(waitLabel_);
    layout->addStretch();
    connect(emailEdit_, &QLineEdit::textChanged, this, &SetupWizardCreateNewAccountPage::emailChanged);
    for (QLineEdit* edit : {emailEdit_, passwordEdit_, passwordAgainEdit_})
        connect(edit, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
    connect(agreementCheck_, &QCheckBox::toggled, this, &QWizardPage::completeChanged);
    header->init(title, pixmap, stepCount, step, animate);
}

SetupWizardCreateNewAccountPage::~SetupWizardCreateNewAccountPage() = default;

bool SetupWizardCreateNewAccountPage::isComplete() const {
    return !waiting_ && !emailEdit_->text().isEmpty() && !passwordEdit_->text().isEmpty() &&
           !passwordAgainEdit_->text().isEmpty() && agreementCheck_->isChecked();
}

void SetupWizardCreateNewAccountPage::setEmail(const QString& text) {
    if (emailEdit_->text() != text) emailEdit_->setText(text);
}

void SetupWizardCreateNewAccountPage::SetWaiting(const QString& text) {
    waiting_ = !text.isEmpty();
    waitLabel_->setText(text);
    waitLabel_->setVisible(waiting_);
    for (QLineEdit* edit : {emailEdit_, passwordEdit_, passwordAgainEdit_}) edit->setReadOnly(waiting_);
    agreementCheck_->setEnabled(!waiting_);
    if (waiting_)
        cursor_.reset(new CursorHolder(this, Qt::BusyCursor));
    else
        cursor_.reset();
    emit completeChanged();
}

bool SetupWizardCreateNewAccountPage::validatePage() {
    if (waiting_) return false;
    if (passwordEdit_->text() != passwordAgainEdit_->text()) {
        QMessageBox::critical(this, QStringLiteral("Koravel Server"), tr("Your passwords do not match."),
                              QMessageBox::Ok);
        return false;
    }
    if (QMessageBox::question(this, tr("Important:"),
                              tr("Please make sure you entered your email address correctly. You won't be able to "
                                 "receive notifications or manage part of your settings otherwise. Continue?"),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::No)
        return false;
    const char* const operation = "SetupWizardCreateNewAccountPage::validatePage";
    const QString email = emailEdit_->text();
    const ApplicationSettings settings = *settings_;
    const std::string login = Utf8(email), password = Utf8(passwordEdit_->text()), type = Utf8(GetAccountType());
    QString title = tr("Cannot create Koravel account", "Has punctuation sign after");
    QString detail;
    CloudCallReply created;
    SetWaiting(tr("Creating your Koravel account..."));
    bool answered = AwaitCloudCall<CloudCallReply>(
        wizard(),
        [settings, login, password, type] {
            CloudCallReply r;
            try {
                WithClient(settings, [&](koravel_rest::version3::Client& client) {
                    client.RegisterNewUser(login, password, type, nullptr);
                });
                r.done = true;
            } catch (...) {
                r.error = std::current_exception();
            }
            return r;
        },
        &created);
    SetWaiting(QString());
    if (!answered) {
        QNORVIK_LOG(Info) << operation << ": the registration request was abandoned";
        return false;
    }
    if (!created.done) {
        if (created.error) {
            try {
                std::rethrow_exception(created.error);
            } catch (const koravel_rest::NetworkError& e) {
                QNORVIK_LOG(Warning) << operation << ": registration: " << e.what();
                detail = tr("Network connection error", "Has punctuation sign after");
            } catch (const koravel_rest::ApiError& e) {
                QNORVIK_LOG(Warning) << operation << ": registration: API error " << e.Code();
                if (e.Code() == 10005)
                    detail = tr("There is already an account with the name <b>%1</b>", "Has punctuation sign after")
                                 .arg(email.toHtmlEscaped());
            } catch (const std::exception& e) {
                QNORVIK_LOG(Warning) << operation << ": registration: " << e.what();
            }
        }
        wizard_kit::ShowStepError(this, title, detail);
        return false;
    }
    settings_->profile.email = email;
    title = tr("Cannot link server to Koravel account", "Has punctuation sign after");
    const std::string name = Utf8(settings_->profile.serverName), id = Utf8(settings_->profile.uid),
                      extra = GetExtraPersonalizationData();
    CloudCallReply linked;
    SetWaiting(LinkingText());
    answered = AwaitCloudCall<CloudCallReply>(
        wizard(), [settings, login, name, id, extra] { return AttachCall(settings, login, name, id, std::string(), extra); },
        &linked);
    SetWaiting(QString());
    if (!answered) {
        // The account exists; the server stays unattached, and the page
        // the user left is not held up.
        QNORVIK_LOG(Info) << operation << ": the attach request was abandoned";
        return false;
    }
    if (linked.done) {
        settings_->profile.uin = linked.uin;
        settings_->profile.password = QString::fromStdString(linked.password);
        if (config_) orv_settings::SaveProfileSettings(settings_->profile, config_);
    } else {
        if (linked.error) {
            try {
                std::rethrow_exception(linked.error);
            } catch (const koravel_rest::NetworkError& e) {
                QNORVIK_LOG(Warning) << operation << ": attach: " << e.what();
                detail = tr("Network connection error", "Has punctuation sign after");
            } catch (const std::exception& e) {
                QNORVIK_LOG(Warning) << operation << ": attach: " << e.what();
            }
        }
        // The account exists; the server stays unattached.
        wizard_kit::ShowStepError(this, title, detail);
    }
    return true;
}
