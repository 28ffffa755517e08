#include "device_settings/SubstreamEditDialog.h"

#include <QMessageBox>
#include <QUrl>

#include "ui_SubstreamEditDialog.h"
#include "widgets/StringRequestDialog.h"

SubstreamEditDialog::SubstreamEditDialog(QWidget* parent) : QDialog(parent), ui_(new Ui::SubstreamEditDialog) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(600, 0);
    ui_->cbSubstreams->setStyleSheet(QStringLiteral(
        "QCheckBox::indicator:checked { image: url(:/qnorvik/app_resources/arrow-down.png); }"
        "QCheckBox::indicator:unchecked { image: url(:/qnorvik/app_resources/arrow-right.png); }"
        "QCheckBox::indicator:checked:hover { image: url(:/qnorvik/app_resources/arrow-down-hover.png); }"
        "QCheckBox::indicator:unchecked:hover { image: url(:/qnorvik/app_resources/arrow-right-hover.png); }"));
    ui_->gridLayout->setColumnMinimumWidth(4, ui_->cbSubstreams->sizeHint().width());
    for (QLineEdit* e : {ui_->leHigh, ui_->leMedium, ui_->leLow, ui_->lePreview}) {
        // No parent: the editor never refuses a keystroke and colours nothing.
        e->setValidator(new UrlValidator(nullptr));
        connect(e, &QLineEdit::textEdited, this, &SubstreamEditDialog::UpdateUrls);
    }
    UpdateSyncButton(true);
    connect(ui_->cbSubstreams, &QCheckBox::toggled, this, &SubstreamEditDialog::UpdateSubstreamsFrame);
    connect(ui_->pbLink, &QPushButton::clicked, this, &SubstreamEditDialog::UpdateSyncUrls);
}

SubstreamEditDialog::~SubstreamEditDialog() {
    for (QLineEdit* e : {ui_->leHigh, ui_->leMedium, ui_->leLow, ui_->lePreview}) delete e->validator();
}

bool SubstreamEditDialog::Execute(Settings::Video* video, bool* substreamsShown, bool* synchronous) {
    if (!video) return false;
    if (substreamsShown) ui_->cbSubstreams->setChecked(*substreamsShown);
    if (synchronous) {
        synchronous_ = *synchronous;
        UpdateSyncButton(synchronous_);
    }
    ui_->leHigh->setText(video->urlHigh);
    ui_->leMedium->setText(video->urlMedium);
    ui_->leLow->setText(video->urlLow);
    ui_->lePreview->setText(video->urlPreview);
    if (exec() != QDialog::Accepted) return false;
    video->urlHigh = ui_->leHigh->text().trimmed();
    video->urlMedium = ui_->leMedium->text().trimmed();
    video->urlLow = ui_->leLow->text().trimmed();
    video->urlPreview = ui_->lePreview->text().trimmed();
    if (substreamsShown) *substreamsShown = ui_->cbSubstreams->isChecked();
    if (synchronous) *synchronous = synchronous_;
    return true;
}

void SubstreamEditDialog::accept() {
    const std::pair<QLineEdit*, QLabel*> fields[] = {
        {ui_->leHigh, ui_->lHigh}, {ui_->leMedium, ui_->lMedium}, {ui_->leLow, ui_->lLow}, {ui_->lePreview, ui_->lPreview}};
    for (const auto& f : fields) {
        const QString problem = StreamUrlProblem(f.first->text());
        if (problem.isEmpty()) continue;
        if (f.first != ui_->leHigh) ui_->cbSubstreams->setChecked(true);
        f.first->setFocus();
        QMessageBox::warning(this, QStringLiteral("Koravel Server"),
                             tr("The URL of \"%1\" cannot be used. %2").arg(f.second->text().remove(QLatin1Char(':')), problem));
        return;
    }
    QDialog::accept();
}

void SubstreamEditDialog::UpdateSyncButton(bool synchronous) {
    ui_->pbLink->setIcon(QIcon(synchronous ? QStringLiteral(":/qnorvik/app_resources/link.png")
                                           : QStringLiteral(":/qnorvik/app_resources/unlink.png")));
    ui_->pbLink->setToolTip(synchronous ? tr("Synchronous stream URL editing") : tr("Independent stream URL editing"));
    ui_->pbLink->setAccessibleName(ui_->pbLink->toolTip());
}

void SubstreamEditDialog::UpdateSyncUrls() {
    synchronous_ = !synchronous_;
    UpdateSyncButton(synchronous_);
    emit ui_->leHigh->textEdited(ui_->leHigh->text());
}

void SubstreamEditDialog::UpdateUrls(const QString& text) {
    if (!synchronous_) return;
    SyncUrlFields({ui_->leHigh, ui_->leMedium, ui_->leLow, ui_->lePreview}, qobject_cast<QLineEdit*>(sender()), text);
}

void SubstreamEditDialog::UpdateSubstreamsFrame(bool show) {
    ui_->subframe->setVisible(show);
    ui_->pbLink->setVisible(show);
    if (pos() != QPoint(0, 0)) {
        // Grows or shrinks downwards only.
        const QPoint at = pos();
        resize(width(), sizeHint().height());
        move(at);
    }
}
