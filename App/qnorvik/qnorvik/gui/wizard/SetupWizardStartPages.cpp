#include "wizard/SetupWizardStartPages.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "wizard/SetupWizard.h"
#include "wizard/SetupWizardHeaderWidget.h"
#include "wizard/WizardPageKit.h"

namespace {

const char* const kTileStyle = "font-family: \"Arial\";\nfont-size: 14px;";

QWidget* Tile(const char* icon, const QString& caption, QWidget* parent) {
    QWidget* tile = new QWidget(parent);
    QVBoxLayout* layout = new QVBoxLayout(tile);
    QLabel* picture = wizard_kit::PictureLabel(QStringLiteral(":/qnorvik/wizard/app_resources/wizard/") +
                                                   QLatin1String(icon),
                                               tile);
    picture->setFixedSize(64, 64);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    QLabel* text = new QLabel(caption, tile);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QLatin1String(kTileStyle));
    layout->addWidget(text);
    return tile;
}

QString Bold(const QString& first, const QString& second) {
    return QStringLiteral("<html><head/><body><p><span style=\" font-weight:600;\">%1</span><br/>%2</p></body></html>")
        .arg(first, second);
}

}  // namespace

SetupWizardWelcomePage::SetupWizardWelcomePage(QWidget* parent) : QWizardPage(parent) {
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* header = new QWidget(this);
    header->setObjectName(QStringLiteral("headerWidget"));
    header->setFixedHeight(308);
    header->setStyleSheet(QStringLiteral(
        "QWidget#headerWidget { background-image: url(:/customization/wizard/server_header_scheme.png); }"));
    // The text sits in the strip's upper part, above the picture's circle
    // (which spans its lower half), so the circle never shows through it.
    QVBoxLayout* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(20, 70, 20, 0);
    QLabel* intro = new QLabel(Bold(tr("You can use our cloud video monitoring service"),
                                    tr("to access your cameras and recordings over the Internet from wherever you "
                                       "are.")),
                               header);
    intro->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color: white;\nfont-family: \"Arial\";\nfont-size: 16px;"));
    headerLayout->addWidget(intro);
    layout->addWidget(header);
    QHBoxLayout* tiles = new QHBoxLayout;
    tiles->addWidget(Tile("hand_64x64px.png", Bold(tr("Easy"), tr("setup")), this));
    tiles->addWidget(Tile("alerts_64x64px.png", Bold(tr("Motion and sound "), tr("notifications")), this));
    tiles->addWidget(Tile("cloud_storage_64x64px.png", Bold(tr("Cloud"), tr("recording")), this));
    tiles->addWidget(Tile("devices_64x64px.png", Bold(tr("Watch"), tr("anywhere")), this));
    layout->addLayout(tiles);
}

int SetupWizardWelcomePage::nextId() const { return SetupWizard::kMaster; }

SetupWizardMasterPage::SetupWizardMasterPage(QWidget* parent, const QString& title, const QPixmap&, unsigned short,
                                             unsigned short, bool)
    : QWizardPage(parent) {
    setObjectName(QStringLiteral("SetupWizardMasterPage"));
    setWindowTitle(QStringLiteral("Wizard page"));
    SetupWizardHeaderWidget* header = nullptr;
    QVBoxLayout* layout = wizard_kit::PageLayout(this, &header);
    QGridLayout* choices = new QGridLayout;
    choices->setContentsMargins(60, 30, 60, 30);
    QButtonGroup* group = new QButtonGroup(this);
    auto add = [&](const char* name, const QString& text, const QString& description) {
        QRadioButton* button = new QRadioButton(text, this);
        button->setObjectName(QLatin1String(name));
        button->setStyleSheet(
            QStringLiteral("color: #000000;\nfont-family: \"Arial\";\nfont-size: 14px;\nfont-weight: bold;"));
        group->addButton(button);
        QLabel* label = new QLabel(description, this);
        label->setStyleSheet(QStringLiteral("color: #808080;\nfont-family: \"Arial\";\nfont-size: 14px;"));
        label->setWordWrap(true);
        const int row = choices->rowCount();
        choices->addWidget(button, row, 0);
        choices->addWidget(label, row + 1, 0);
        return button;
    };
    newButton_ = add("newConfigButton", tr("New configuration"),
                     tr("Create a new server, find cameras, and configure the archive."));
    restoreButton_ = add("restoreConfigButton", tr("Restore configuration"),
                         tr("Use an existing configuration from a previously configured server."));
    copyButton_ = add("copyConfigButton", tr("Copy configuration"),
                      tr("Quickly create a new configuration using an existing one."));
    newButton_->setChecked(true);
    layout->addLayout(choices);
    layout->addStretch();
    header->init(title, QPixmap(), 0, 0, false);
}

int SetupWizardMasterPage::nextId() const {
    if (newButton_->isChecked()) return SetupWizard::kPersonalize;
    if (restoreButton_->isChecked()) return SetupWizard::kRestoreStart;
    return SetupWizard::kCopyStart;
}
