#include "wizard/DeviceInfoDialog.h"

#include <QUrl>

#include "ui_DeviceInfoDialog.h"

namespace {

// A link only to a browsable address; any other text stays plain. Both
// parts are escaped: a device's name or address is never markup.
QString FormatLink(const QString& text, const QString& link) {
    if (link.isEmpty() || !IsBrowsableUrl(link)) return text.toHtmlEscaped();
    // A quote would end the attribute: it goes percent-encoded.
    QString href = QUrl(link, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
    href.replace(QLatin1Char('\''), QLatin1String("%27"));
    return QStringLiteral("<a href='%1'>%2</a>").arg(href.toHtmlEscaped(), text.toHtmlEscaped());
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

bool IsBrowsableUrl(const QString& url) {
    const QUrl u(url, QUrl::TolerantMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && !u.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

DeviceInfoDialog::DeviceInfoDialog(QWidget* parent, const discovery::BasicDevice& device)
    : QDialog(parent), ui_(new Ui::DeviceInfoDialog) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    for (QLabel* plain : {ui_->nameLabel, ui_->modelDescriptionLabel, ui_->modelNameLabel, ui_->serialNumberLabel})
        plain->setTextFormat(Qt::PlainText);
    for (QLabel* link : {ui_->manufacturerLabel, ui_->presentationUrlLabel}) link->setTextFormat(Qt::RichText);
    for (QLabel* value : {ui_->nameLabel, ui_->manufacturerLabel, ui_->modelDescriptionLabel, ui_->modelNameLabel,
                          ui_->serialNumberLabel, ui_->presentationUrlLabel}) {
        value->setOpenExternalLinks(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    }
    ui_->nameLabel->setText(Q(device.deviceType));
    ui_->manufacturerLabel->setText(FormatLink(Q(device.manuf), Q(device.manufUrl)));
    ui_->modelDescriptionLabel->setText(Q(device.modelDesc));
    ui_->modelNameLabel->setText(Q(device.model));
    ui_->serialNumberLabel->setText(Q(device.serialNo));
    ui_->presentationUrlLabel->setText(FormatLink(Q(device.presentation), Q(device.presentation)));
}

DeviceInfoDialog::~DeviceInfoDialog() = default;
