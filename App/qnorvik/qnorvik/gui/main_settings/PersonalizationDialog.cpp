#include "main_settings/PersonalizationDialog.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTime>

#include "koravel_rest/client.h"
#include "startup/Log.h"
#include "ui_PersonalizationDialog.h"
#include "utils/http_client.h"
#include "widgets/CursorHolder.h"

PersonalizationDialog::PersonalizationDialog(QWidget* parent)
    : QDialog(parent), ui_(new Ui::PersonalizationDialog), linkButton_(nullptr) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMaximumHeight(0);
    linkButton_ = ui_->buttonBox->addButton(tr("Link"), QDialogButtonBox::AcceptRole);
    ui_->buttonBox->addButton(QDialogButtonBox::Cancel);
    connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &PersonalizationDialog::OnAttach);
    connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui_->emailEdit, &QLineEdit::textChanged, this, &PersonalizationDialog::UpdateAttachButtonState);
    connect(ui_->nameEdit, &QLineEdit::textChanged, this, &PersonalizationDialog::UpdateAttachButtonState);
    UpdateAttachButtonState();
}

PersonalizationDialog::~PersonalizationDialog() = default;

void PersonalizationDialog::SetSettings(const ApplicationSettings& settings) {
    settings_ = settings;
    ui_->emailEdit->setText(settings.profile.email);
    ui_->nameEdit->setText(settings.profile.serverName.isEmpty() ? tr("My video server")
                                                                 : settings.profile.serverName);
}

void PersonalizationDialog::UpdateAttachButtonState() {
    linkButton_->setEnabled(!ui_->emailEdit->text().isEmpty() && !ui_->nameEdit->text().isEmpty());
}

void PersonalizationDialog::OnAttach() {
    const std::string email = ui_->emailEdit->text().toUtf8().toStdString();
    const std::string name = ui_->nameEdit->text().toUtf8().toStdString();
    const QString title = tr("Cannot link server to account", "Has punctuation sign after");
    QString detail;
    long long uin = 0;
    std::string password;
    bool linked = false;
    {
        CursorHolder cursor(this, Qt::WaitCursor);
        const QSharedPointer<utils::HttpProxyInfo> proxy = GetHttpProxyInfoFromSettings(settings_.httpProxy);
        koravel_rest::version3::Client client(proxy.data(), settings_.general.koravelApiUrl.toUtf8().toStdString(),
                                              utils::ModeAuto);
        const std::string deviceId = settings_.profile.uid.toUtf8().toStdString();
        const std::string instanceId = email == settings_.profile.email.toUtf8().toStdString()
                                           ? QTime::currentTime().toString(Qt::TextDate).toUtf8().toStdString()
                                           : std::string();
        try {
            client.Personalize(email, name, deviceId, instanceId, GetExtraPersonalizationData(), &uin, &password);
            linked = true;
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
        } catch (const koravel_rest::Error& e) {
            QNORVIK_LOG(Warning) << "PersonalizationDialog::OnAttach: " << e.what();
        }
    }
    if (!linked) {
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
