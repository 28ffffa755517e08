#include "widgets/StartWebcamsErrorDialog.h"

#include "ui_StartWebcamsErrorDialog.h"

StartWebcamsErrorDialog::StartWebcamsErrorDialog(QWidget* parent)
    : QDialog(parent), ui_(new Ui::StartWebcamsErrorDialog) {
    ui_->setupUi(this);
    setWindowTitle(QStringLiteral("Koravel Server"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

StartWebcamsErrorDialog::~StartWebcamsErrorDialog() = default;

void StartWebcamsErrorDialog::SetWebcamList(const QStringList& names) {
    QString text = names.size() < 2 ? tr("Cannot start capturing video from this webcam:")
                                    : tr("Cannot start capturing video from these webcams:");
    text += QStringLiteral("<ul>");
    for (const QString& name : names) text += QStringLiteral("<li><b>%1</b></li>").arg(name.toHtmlEscaped());
    text += QStringLiteral("</ul>");
    text += tr("Try closing other programs that could be using your webcams, or try installing software that allows "
               "multiple applications to share a webcam (e.g., <a href=\"https://manycam.com/\">ManyCam</a>).");
    ui_->informationLabel->setText(text);
    ui_->informationLabel->setFixedSize(ui_->informationLabel->sizeHint());
}

QString StartWebcamsErrorDialog::InformationText() const { return ui_->informationLabel->text(); }
