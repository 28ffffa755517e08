#include "device_settings/ScheduleSetupDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "device_settings/ScheduleCanvas.h"
#include "startup/Resources.h"

namespace Ui {

// The dialog's form, built in code.
class ScheduleSetupDialog {
public:
    QToolButton* hourButton;
    QToolButton* halfHourButton;
    QToolButton* quarterButton;
    ScheduleCanvas* canvas;
    QToolButton* mdButton;
    QToolButton* contButton;
    QToolButton* offButton;
    QToolButton* noneButton;
    QHBoxLayout* typeRow;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* dialog) {
        dialog->setObjectName(QStringLiteral("ScheduleSetupDialog"));
        dialog->resize(683, 199);
        dialog->setMouseTracking(true);
        auto* v = new QVBoxLayout(dialog);
        v->setSpacing(0);
        auto tool = [&](const char* name, bool withIcon) {
            auto* b = new QToolButton(dialog);
            b->setObjectName(QLatin1String(name));
            b->setCheckable(true);
            b->setAutoExclusive(true);
            b->setAutoRaise(true);
            if (withIcon) {
                b->setIconSize(QSize(32, 32));
                b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            }
            return b;
        };
        auto* gridRow = new QHBoxLayout;
        gridRow->addStretch(1);
        hourButton = tool("hourButton", false);
        halfHourButton = tool("halfHourButton", false);
        quarterButton = tool("quarterButton", false);
        hourButton->setChecked(true);
        for (QToolButton* b : {hourButton, halfHourButton, quarterButton}) gridRow->addWidget(b);
        gridRow->addStretch(1);
        v->addLayout(gridRow);
        canvas = new ScheduleCanvas(dialog);
        canvas->setObjectName(QStringLiteral("canvas"));
        canvas->SetGridDisplayMode(2);
        canvas->SetRecordType(1);
        v->addWidget(canvas);
        typeRow = new QHBoxLayout;
        typeRow->addStretch(1);
        mdButton = tool("mdButton", true);
        contButton = tool("contButton", true);
        offButton = tool("offButton", true);
        noneButton = tool("noneButton", true);
        mdButton->setChecked(true);
        for (QToolButton* b : {mdButton, contButton, offButton, noneButton}) typeRow->addWidget(b);
        typeRow->addStretch(1);
        v->addLayout(typeRow);
        v->addStretch(1);
        auto* line = new QFrame(dialog);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        v->addWidget(line);
        buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        v->addWidget(buttonBox);
        QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        QWidget::setTabOrder(hourButton, halfHourButton);
        QWidget::setTabOrder(halfHourButton, quarterButton);
        QWidget::setTabOrder(quarterButton, mdButton);
        QWidget::setTabOrder(mdButton, contButton);
        QWidget::setTabOrder(contButton, offButton);
        QWidget::setTabOrder(offButton, noneButton);
        retranslateUi(dialog);
    }

    void retranslateUi(QDialog* dialog) {
        // The catalogues file these texts under the form's class, as lupdate reads them.
        auto tr = [](const char* text) { return QApplication::translate("Ui::ScheduleSetupDialog", text); };
        dialog->setWindowTitle(tr("Scheduled recording settings"));
        hourButton->setText(tr("1 hour"));
        halfHourButton->setText(tr("30 minutes"));
        quarterButton->setText(tr("15 minutes"));
        mdButton->setText(tr("Detector triggered"));
        mdButton->setToolTip(tr("Recording when motion is detected"));
        contButton->setText(tr("Continuous"));
        contButton->setToolTip(tr("Continuous recording"));
        offButton->setText(tr("Turn camera off"));
        offButton->setToolTip(tr("Turn camera off"));
        noneButton->setText(tr("Disable recording"));
        noneButton->setToolTip(tr("Disable recording"));
    }
};

}  // namespace Ui

ScheduleSetupDialog::ScheduleSetupDialog(QWidget* parent) : QDialog(parent), ui_(new Ui::ScheduleSetupDialog) {
    ui_->setupUi(this);
    ui_->typeRow->removeWidget(ui_->offButton);
    ui_->offButton->hide();
    for (QToolButton* b : {ui_->hourButton, ui_->halfHourButton, ui_->quarterButton})
        connect(b, &QToolButton::clicked, this, &ScheduleSetupDialog::OnGridDisplayModeChanged);
    for (QToolButton* b : {ui_->mdButton, ui_->contButton, ui_->offButton, ui_->noneButton})
        connect(b, &QToolButton::clicked, this, &ScheduleSetupDialog::OnRecordTypeChanged);
    ui_->mdButton->setIcon(GetResourceIcon(QStringLiteral("rectype_md.png")));
    ui_->contButton->setIcon(GetResourceIcon(QStringLiteral("rectype_cont.png")));
    ui_->offButton->setIcon(GetResourceIcon(QStringLiteral("rectype_cont.png")));
    ui_->noneButton->setIcon(GetResourceIcon(QStringLiteral("rectype_none.png")));
    setMaximumSize(0, 0);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

ScheduleSetupDialog::~ScheduleSetupDialog() = default;

ScheduleCanvas* ScheduleSetupDialog::canvas() const { return ui_->canvas; }

void ScheduleSetupDialog::SetSettings(const std::set<utils::DayInterval>& schedule) {
    ui_->canvas->Model().LoadFromTaskList(schedule, 96);
    ui_->canvas->update();
}

void ScheduleSetupDialog::GetSettings(std::set<utils::DayInterval>* schedule) const {
    ui_->canvas->Model().SaveToSchedulerTaskList(schedule);
}

void ScheduleSetupDialog::OnGridDisplayModeChanged() {
    const int mode = ui_->quarterButton->isChecked()    ? 0
                     : ui_->halfHourButton->isChecked() ? 1
                     : ui_->hourButton->isChecked()     ? 2
                                                        : 0;
    ui_->canvas->SetGridDisplayMode(mode);
    ui_->canvas->update();
}

void ScheduleSetupDialog::OnRecordTypeChanged() {
    const int type = ui_->mdButton->isChecked() ? 1 : ui_->contButton->isChecked() ? 2 : ui_->offButton->isChecked() ? 3 : 0;
    ui_->canvas->SetRecordType(type);
    ui_->canvas->update();
}
