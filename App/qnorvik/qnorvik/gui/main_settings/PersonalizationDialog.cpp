#include "main_settings/PersonalizationDialog.h"

#include <exception>
#include <memory>

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

#include "koravel_rest/client.h"
#include "startup/Log.h"
#include "ui_PersonalizationDialog.h"
#include "utils/http_client.h"
#include "widgets/BackgroundResult.h"
#include "widgets/CursorHolder.h"

namespace {

struct AttachReply {
    long long uin = 0;
    std::string password;
    std::exception_ptr error;
};

}  // namespace

PersonalizationDialog::PersonalizationDialog(QWidget* parent)
    : QDialog(parent), ui_(new Ui::PersonalizationDialog), linkButton_(nullptr) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMaximumHeight(0);
    linkButton_ = ui_->buttonBox->addButton(tr("Link"), QDialogButtonBox::AcceptRole);
    ui_->buttonBox->addButton(QDialogButtonBox::Cancel);
    // The attach page's words for the same wait.
    waitLabel_ = new QLabel(QCoreApplication::translate("SetupWizardPersonalizeServerPage",
                                                        "Linking the server to your Koravel account..."),
                            this);
    waitLabel_->setObjectName(QStringLiteral("waitLabel"));
    waitLabel_->setAlignment(Qt::AlignCenter);
    waitLabel_->hide();
    if (QVBoxLayout* layout = qobject_cast<QVBoxLayout*>(this->layout()))
        layout->insertWidget(layout->indexOf(ui_->line), waitLabel_);
    connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &PersonalizationDialog::OnAttach);
    connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &PersonalizationDialog::reject);
    connect(ui_->emailEdit, &QLineEdit::textChanged, this, &PersonalizationDialog::UpdateAttachButtonState);
    connect(ui_->nameEdit, &QLineEdit::textChanged, this, &PersonalizationDialog::UpdateAttachButtonState);
    UpdateAttachButtonState();
}

PersonalizationDialog::~PersonalizationDialog() {
    if (waiting_ && abort_) abort_->Abort();
}

void PersonalizationDialog::SetSettings(const ApplicationSettings& settings) {
    settings_ = settings;
    ui_->emailEdit->setText(settings.profile.email);
    ui_->nameEdit->setText(settings.profile.serverName.isEmpty() ? tr("My video server")
                                                                 : settings.profile.serverName);
}

void PersonalizationDialog::UpdateAttachButtonState() {
    linkButton_->setEnabled(!waiting_ && !ui_->emailEdit->text().isEmpty() && !ui_->nameEdit->text().isEmpty());
}

void PersonalizationDialog::SetWaiting(bool on) {
    waiting_ = on;
    waitLabel_->setVisible(on);
    ui_->emailEdit->setReadOnly(on);
    ui_->nameEdit->setReadOnly(on);
    if (on)
        cursor_.reset(new CursorHolder(this, Qt::BusyCursor));
    else
        cursor_.reset();
    UpdateAttachButtonState();
}

void PersonalizationDialog::OnAttach() {
    if (waiting_) return;
    const std::string email = ui_->emailEdit->text().toUtf8().toStdString();
    const std::string name = ui_->nameEdit->text().toUtf8().toStdString();
    const std::string deviceId = settings_.profile.uid.toUtf8().toStdString();
    const std::string instanceId = email == settings_.profile.email.toUtf8().toStdString()
                                       ? QTime::currentTime().toString(Qt::TextDate).toUtf8().toStdString()
                                       : std::string();
    const std::string apiUrl = settings_.general.koravelApiUrl.toUtf8().toStdString();
    const std::string extra = GetExtraPersonalizationData();
    const QSharedPointer<utils::HttpProxyInfo> proxy = GetHttpProxyInfoFromSettings(settings_.httpProxy);
    // The request runs on the desktop's pool with copies of what it needs:
    // the dialog keeps answering (Cancel closes it at once), and an answer
    // that comes after the dialog has gone is dropped.
    const auto work = [proxy, apiUrl, email, name, deviceId, instanceId, extra] {
        AttachReply r;
        try {
            koravel_rest::version3::Client client(proxy.data(), apiUrl, utils::ModeAuto);
            client.Personalize(email, name, deviceId, instanceId, extra, &r.uin, &r.password);
        } catch (...) {
            r.error = std::current_exception();
        }
        return r;
    };
    SetWaiting(true);
    const unsigned attempt = ++attempt_;
    // Cancel or the dialog's end aborts the request too.
    const auto abort = std::make_shared<koravel_rest::RequestAbort>();
    abort_ = abort;
    const auto bound = [abort, work] {
        koravel_rest::RequestAbort::Scope scope(abort);
        return work();
    };
    RunInBackground<AttachReply>(bound, this, [this, attempt](const AttachReply& reply) {
        if (attempt != attempt_) return;  // cancelled meanwhile
        SetWaiting(false);
        Finish(reply.uin, reply.password, reply.error);
    });
}

void PersonalizationDialog::reject() {
    if (waiting_) {
        QNORVIK_LOG(Info) << "PersonalizationDialog: the attach request was cancelled; its answer is dropped";
        ++attempt_;
        if (abort_) abort_->Abort();
        SetWaiting(false);
    }
    QDialog::reject();
}

void PersonalizationDialog::Finish(long long uin, const std::string& password, const std::exception_ptr& error) {
    if (error) {
        const QString title = tr("Cannot link server to account", "Has punctuation sign after");
        QString detail;
        try {
            std::rethrow_exception(error);
        } catch (const koravel_rest::NetworkError& e) {
            detail = tr("Network connection error", "Has punctuation sign after");
            QNORVIK_LOG(Warning) << "PersonalizationDialog::OnAttach: " << e.what();
        } catch (const koravel_rest::ApiError& e) {
            if (e.Code() == 10004 || e.Code() == 10006)
                detail = tr("There is no <b>%1</b> account", "Has punctuation sign after")
                             .arg(ui_->emailEdit->text().toHtmlEscaped());
            else if (e.Code() == 10005)
                detail = tr("There is already a server named <b>%1</b>", "Has punctuation sign after")
                             .arg(ui_->nameEdit->text().toHtmlEscaped());
            QNORVIK_LOG(Warning) << "PersonalizationDialog::OnAttach: API error " << e.Code();
        } catch (const std::exception& e) {
            QNORVIK_LOG(Warning) << "PersonalizationDialog::OnAttach: " << e.what();
        }
        QMessageBox::critical(this, QStringLiteral("Koravel Server"),
                              detail.isEmpty() ? QStringLiteral("%1!").arg(title)
                                               : QStringLiteral("%1: %2!").arg(title, detail),
                              QMessageBox::Ok);
        return;
    }
    settings_.profile.uin = uin;
    settings_.profile.password = QString::fromStdString(password);
    settings_.profile.email = ui_->emailEdit->text();
    settings_.profile.serverName = ui_->nameEdit->text();
    QMessageBox::information(this, QStringLiteral("Koravel Server"),
                             tr("The server was successfully linked to your account."), QMessageBox::Ok);
    accept();
}
