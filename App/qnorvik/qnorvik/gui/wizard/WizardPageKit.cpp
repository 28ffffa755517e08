#include "wizard/WizardPageKit.h"

#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "window/RosterWindow.h"
#include "wizard/SetupWizardHeaderWidget.h"

namespace wizard_kit {

QPixmap HeaderIcon(const char* name) {
    return QPixmap(QStringLiteral(":/qnorvik/wizard/app_resources/wizard/") + QLatin1String(name) +
                   QStringLiteral("_28x28px_white.png"));
}

QString RichText(const QString& text) {
    return QStringLiteral("<html><head/><body><p>") + text + QStringLiteral("</p></body></html>");
}

QVBoxLayout* PageLayout(QWidget* page, SetupWizardHeaderWidget** header) {
    QVBoxLayout* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    *header = new SetupWizardHeaderWidget(page);
    (*header)->setObjectName(QStringLiteral("headerWidget"));
    layout->addWidget(*header);
    return layout;
}

QLabel* IntroLabel(const QString& text, QWidget* parent) {
    QLabel* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("introLabel"));
    label->setStyleSheet(QStringLiteral(
        "background-color: rgb(238, 239, 248);\nfont-family: \"Arial\";\nfont-size: 13px;"));
    label->setMinimumHeight(65);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMargin(10);
    return label;
}

QLabel* PictureLabel(const QString& path, QWidget* parent) {
    QLabel* label = new QLabel(parent);
    label->setPixmap(QPixmap(path));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void ShowStepError(QWidget* parent, const QString& title, const QString& detail) {
    QMessageBox::critical(parent, QStringLiteral("Koravel Server"),
                          detail.isEmpty() ? QStringLiteral("%1!").arg(title)
                                           : QStringLiteral("%1: %2!").arg(title, detail),
                          QMessageBox::Ok);
}

QString WebFrontUrl() {
    if (RosterWindow* window = RosterWindow::GetInstance()) return window->WebFrontUrl();
    return QStringLiteral("https://koravel.net");
}

}  // namespace wizard_kit
