#include "device_settings/SchedulePage.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "device_settings/ScheduleCanvas.h"
#include "device_settings/ScheduleSetupDialog.h"
#include "startup/Resources.h"

namespace Ui {

// The page's form, built in code.
class SchedulePage {
public:
    ScheduleCanvas* canvas;
    QLabel* mdPixmap;
    QLabel* mdText;
    QLabel* contPixmap;
    QLabel* contText;
    QLabel* nonePixmap;
    QLabel* noneText;
    QPushButton* editButton;
    QFrame* line;
    QLabel* warnIcon;
    QLabel* warnText;
    QLabel* hintLabel;

    void setupUi(QWidget* page) {
        page->setObjectName(QStringLiteral("SchedulePage"));
        page->resize(575, 448);
        auto* v = new QVBoxLayout(page);
        auto label = [&](const char* name) {
            auto* l = new QLabel(page);
            l->setObjectName(QLatin1String(name));
            return l;
        };
        canvas = new ScheduleCanvas(page);
        canvas->setObjectName(QStringLiteral("canvas"));
        v->addWidget(canvas);
        auto* legend = new QHBoxLayout;
        mdPixmap = label("mdPixmap");
        mdText = label("mdText");
        contPixmap = label("contPixmap");
        contText = label("contText");
        nonePixmap = label("nonePixmap");
        noneText = label("noneText");
        for (QLabel* l : {mdPixmap, mdText, contPixmap, contText, nonePixmap, noneText}) legend->addWidget(l);
        legend->addStretch(1);
        v->addLayout(legend);
        auto* editRow = new QHBoxLayout;
        editButton = new QPushButton(page);
        editButton->setObjectName(QStringLiteral("editButton"));
        editRow->addWidget(editButton);
        editRow->addStretch(1);
        v->addLayout(editRow);
        line = new QFrame(page);
        line->setObjectName(QStringLiteral("line"));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        v->addWidget(line);
        auto* warnRow = new QHBoxLayout;
        warnIcon = label("warnIcon");
        warnText = label("warnText");
        warnText->setWordWrap(true);
        warnRow->addWidget(warnIcon);
        warnRow->addWidget(warnText, 1);
        v->addLayout(warnRow);
        hintLabel = label("hintLabel");
        hintLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        hintLabel->setTextFormat(Qt::RichText);
        hintLabel->setWordWrap(true);
        v->addWidget(hintLabel);
        v->addStretch(1);
        // The catalogues file these texts under the form's class, as lupdate reads them.
        auto tr = [](const char* text) { return QApplication::translate("Ui::SchedulePage", text); };
        mdText->setText(tr("Detector triggered"));
        contText->setText(tr("Continuous"));
        noneText->setText(tr("Disable recording"));
        editButton->setText(tr("Edit..."));
    }
};

}  // namespace Ui

SchedulePage::SchedulePage(QWidget* parent) : QWidget(parent), ui_(new Ui::SchedulePage) {
    ui_->setupUi(this);
    ui_->canvas->SetGridDisplayMode(3);
    ui_->canvas->SetSizeParams(25, 25, 5, 25, 2, 2);
    const std::pair<QLabel*, const char*> legend[] = {
        {ui_->mdPixmap, "rectype_md.png"}, {ui_->contPixmap, "rectype_cont.png"}, {ui_->nonePixmap, "rectype_none.png"}};
    for (const auto& l : legend)
        l.first->setPixmap(QPixmap(GetFileInResourceDirectory(QLatin1String(l.second)))
                               .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    connect(ui_->editButton, &QPushButton::clicked, this, &SchedulePage::OnEditSchedule);
    connect(ui_->hintLabel, &QLabel::linkActivated, this, &SchedulePage::LinkActivated);
}

SchedulePage::~SchedulePage() = default;

ScheduleCanvas* SchedulePage::canvas() const { return ui_->canvas; }

void SchedulePage::Init(const std::set<utils::DayInterval>& schedule, bool scheduleMode, bool isDvr) {
    schedule_ = schedule;
    isDvr_ = isDvr;
    ui_->canvas->Model().LoadFromTaskList(schedule_, 96);
    ui_->canvas->update();
    if (!isDvr) {
        UpdateWarnMessage(scheduleMode);
        return;
    }
    for (QWidget* w : {static_cast<QWidget*>(ui_->warnIcon), static_cast<QWidget*>(ui_->warnText),
                       static_cast<QWidget*>(ui_->hintLabel), static_cast<QWidget*>(ui_->line)})
        w->hide();
}

void SchedulePage::UpdateWarnMessage(bool scheduleMode) {
    ui_->warnIcon->setVisible(!scheduleMode && !isDvr_);
    if (scheduleMode) {
        ui_->warnText->hide();
        return;
    }
    ui_->warnText->setVisible(!isDvr_);
    ui_->warnText->setMargin(5);
    ui_->warnText->setText(tr("Settings on this page take effect only when the recording mode is <b>by schedule</b>."));
    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    ui_->warnIcon->setPixmap(icon.pixmap(icon.actualSize(QSize(16, 16))));
}

void SchedulePage::SetHintLabel(const QString& text) { ui_->hintLabel->setText(text); }

void SchedulePage::OnEditSchedule() {
    ScheduleSetupDialog dialog(this);
    dialog.SetSettings(schedule_);
    if (dialog.exec() != QDialog::Accepted) return;
    dialog.GetSettings(&schedule_);
    ui_->canvas->Model().LoadFromTaskList(schedule_, 96);
    ui_->canvas->update();
}
