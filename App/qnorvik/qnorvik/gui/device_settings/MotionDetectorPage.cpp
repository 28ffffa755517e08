#include "device_settings/MotionDetectorPage.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "device_settings/OnvifCustomEventsDialog.h"
#include "device_settings/SensitivityLabels.h"
#include "device_settings/VideoOutputWidgetWithExcludeZones.h"

namespace Ui {

// The page's form, built in code.
class MotionDetectorPage {
public:
    QCheckBox* enableChB;
    QCheckBox* useSwChB;
    QPushButton* eventsButton;
    QFrame* topLine;
    QLabel* sensitivityCap;
    QSlider* sensitivitySlider;
    QLabel* lowLabel;
    QLabel* mediumLabel;
    QLabel* highLabel;
    QFrame* areasLine;
    QLabel* areasCap;
    VideoOutputWidgetWithExcludeZones* videoWidget;
    QPushButton* removeAllButton;
    QFrame* hintLine;
    QLabel* hintLabel;
    QVBoxLayout* layout;
    bool spacerAdded = false;

    void setupUi(QWidget* page) {
        page->setObjectName(QStringLiteral("MotionDetectorPage"));
        page->resize(655, 254);
        layout = new QVBoxLayout(page);
        auto label = [&](const char* name) {
            auto* l = new QLabel(page);
            l->setObjectName(QLatin1String(name));
            l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            return l;
        };
        auto line = [&](const char* name) {
            auto* l = new QFrame(page);
            l->setObjectName(QLatin1String(name));
            l->setFrameShape(QFrame::HLine);
            l->setFrameShadow(QFrame::Sunken);
            layout->addWidget(l);
            return l;
        };
        auto* row = new QHBoxLayout;
        enableChB = new QCheckBox(page);
        enableChB->setObjectName(QStringLiteral("enableChB"));
        enableChB->setChecked(true);
        enableChB->hide();
        useSwChB = new QCheckBox(page);
        useSwChB->setObjectName(QStringLiteral("useSwChB"));
        eventsButton = new QPushButton(page);
        eventsButton->setObjectName(QStringLiteral("eventsButton"));
        row->addWidget(enableChB);
        row->addWidget(useSwChB);
        row->addStretch(1);
        row->addWidget(eventsButton);
        layout->addLayout(row);
        topLine = line("topLine");
        sensitivityCap = label("sensitivityCap");
        layout->addWidget(sensitivityCap);
        sensitivitySlider = new QSlider(Qt::Horizontal, page);
        sensitivitySlider->setObjectName(QStringLiteral("sensitivitySlider"));
        sensitivitySlider->setAccessibleName(::MotionDetectorPage::tr("Sensitivity"));
        sensitivitySlider->setRange(1, 100);
        sensitivitySlider->setPageStep(10);
        sensitivitySlider->setValue(50);
        sensitivitySlider->setTickPosition(QSlider::TicksBelow);
        sensitivitySlider->setTickInterval(33);
        layout->addWidget(sensitivitySlider);
        AddSensitivityBandLabels(page, layout, &lowLabel, &mediumLabel, &highLabel);
        areasLine = line("areasLine");
        areasCap = label("areasCap");
        layout->addWidget(areasCap);
        videoWidget = new VideoOutputWidgetWithExcludeZones(page);
        videoWidget->setObjectName(QStringLiteral("videoWidget"));
        videoWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(videoWidget, 1);
        auto* buttons = new QHBoxLayout;
        removeAllButton = new QPushButton(page);
        removeAllButton->setObjectName(QStringLiteral("removeAllButton"));
        buttons->addStretch(1);
        buttons->addWidget(removeAllButton);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        hintLine = line("hintLine");
        hintLabel = label("hintLabel");
        hintLabel->setTextFormat(Qt::RichText);
        hintLabel->setWordWrap(true);
        layout->addWidget(hintLabel);
        // The catalogues file these texts under the form's class, as lupdate reads them.
        auto tr = [](const char* text) { return QApplication::translate("Ui::MotionDetectorPage", text); };
        enableChB->setText(tr("Enable motion detection"));
        useSwChB->setText(tr("Use the software motion detector"));
        eventsButton->setText(tr("Events"));
        sensitivityCap->setText(tr("<h4>Sensitivity</h4>"));
        areasCap->setText(tr("<h4>Areas excluded from motion detection</h4>"));
        removeAllButton->setText(tr("Remove all areas"));
    }
};

}  // namespace Ui

MotionDetectorPage::MotionDetectorPage(QWidget* parent) : QWidget(parent), ui_(new Ui::MotionDetectorPage) {
    ui_->setupUi(this);
    ui_->useSwChB->hide();
    ui_->eventsButton->hide();
    ui_->topLine->hide();
    connect(ui_->useSwChB, &QCheckBox::stateChanged, this, &MotionDetectorPage::OnUpdateSwMotionDetection);
    connect(ui_->useSwChB, &QCheckBox::clicked, this, &MotionDetectorPage::NeedRestartPrevew);
    connect(ui_->removeAllButton, &QPushButton::clicked, this, &MotionDetectorPage::ClearExcludeZones);
    connect(ui_->sensitivitySlider, &QSlider::valueChanged, this, &MotionDetectorPage::UpdateSensitivityLabeles);
    connect(ui_->sensitivitySlider, &QSlider::valueChanged, this, &MotionDetectorPage::UpdateMdSensitivity);
    connect(ui_->hintLabel, &QLabel::linkActivated, this, &MotionDetectorPage::LinkActivated);
    connect(ui_->eventsButton, &QPushButton::clicked, this, &MotionDetectorPage::OpenCustomEventsDialog);
}

MotionDetectorPage::~MotionDetectorPage() = default;

VideoOutputWidgetWithExcludeZones* MotionDetectorPage::videoWidget() const { return ui_->videoWidget; }

void MotionDetectorPage::Init(const Settings::MotionDetector& detector, bool isDvr, bool isDvrChannel) {
    record_ = detector;
    onvif_ = detector.onvif;
    isDvr_ = isDvr;
    isDvrChannel_ = isDvrChannel;
    if (isDvr) {
        for (QWidget* w : std::initializer_list<QWidget*>{ui_->sensitivityCap, ui_->sensitivitySlider, ui_->lowLabel,
                                                          ui_->mediumLabel, ui_->highLabel, ui_->areasLine,
                                                          ui_->hintLine, ui_->areasCap, ui_->videoWidget,
                                                          ui_->removeAllButton, ui_->hintLabel})
            w->hide();
        if (!ui_->spacerAdded) ui_->layout->addStretch(1);
        ui_->spacerAdded = true;
    } else {
        ui_->videoWidget->SetExcludeZoneList(detector.detector.mdExcludedZoneList);
        ui_->sensitivitySlider->setValue(std::max(1, std::min(100, detector.detector.mdSensitivity)));
    }
    {
        const QSignalBlocker block(ui_->useSwChB);
        ui_->useSwChB->setTristate(false);
        ui_->useSwChB->setChecked(detector.useSoftwareMotionDetector);
    }
    UpdateSwMotionDetection(swPossible_, cameraDetector_, detector.detector.mdType);
    if (detector.softwareDetectorDiffers) {
        const QSignalBlocker block(ui_->useSwChB);
        ui_->useSwChB->setTristate(true);
        ui_->useSwChB->setCheckState(Qt::PartiallyChecked);
    }
}

Settings::MotionDetector MotionDetectorPage::GetSettings() const {
    Settings::MotionDetector out = record_;
    out.detector.mdSensitivity = ui_->sensitivitySlider->value();
    out.onvif = onvif_;
    out.detector.mdExcludedZoneList = ui_->videoWidget->GetExcludeZoneList();
    out.softwareDetectorDiffers = ui_->useSwChB->checkState() == Qt::PartiallyChecked;
    return out;
}

void MotionDetectorPage::UpdateSwMotionDetection(bool swPossible, bool cameraDetector, const std::string& detectorType) {
    const bool any = swPossible || cameraDetector;
    bool checked = true;
    if (swPossible)
        checked = record_.useSoftwareMotionDetector || (cameraDetector && !record_.useCameraMotionDetector);
    else if (cameraDetector)
        checked = !record_.useCameraMotionDetector;
    {
        const QSignalBlocker block(ui_->useSwChB);
        if (ui_->useSwChB->checkState() != Qt::PartiallyChecked) ui_->useSwChB->setChecked(checked);
    }
    ui_->useSwChB->setVisible(any);
    ui_->eventsButton->setVisible(!isDvr_ && !isDvrChannel_ && any && detectorType.rfind("onvif", 0) == 0);
    ui_->topLine->setVisible(any);
    swPossible_ = swPossible;
    cameraDetector_ = cameraDetector;
    record_.detector.mdType = detectorType;
    OnUpdateSwMotionDetection();
}

void MotionDetectorPage::OnUpdateSwMotionDetection() {
    if (ui_->useSwChB->isTristate() && ui_->useSwChB->checkState() != Qt::PartiallyChecked)
        ui_->useSwChB->setTristate(false);
    const bool boxOn = ui_->useSwChB->checkState() != Qt::Unchecked;
    if (swPossible_ || cameraDetector_) {
        record_.useSoftwareMotionDetector = boxOn;
        if (cameraDetector_) {
            record_.useCameraMotionDetector = !boxOn;
            emit ExternalMotionDetectorChanged(record_.useCameraMotionDetector);
        }
    } else {
        record_.useSoftwareMotionDetector = true;
    }
    const bool enabled = ui_->enableChB->isChecked() && (!ui_->useSwChB->isVisibleTo(this) || boxOn);
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->sensitivityCap, ui_->sensitivitySlider, ui_->lowLabel,
                                                      ui_->mediumLabel, ui_->highLabel, ui_->areasLine, ui_->areasCap,
                                                      ui_->videoWidget, ui_->removeAllButton})
        w->setEnabled(enabled);
    ui_->eventsButton->setEnabled(!enabled);
    UpdateSensitivityLabeles();
}

void MotionDetectorPage::UpdateSensitivityLabeles() {
    MarkSensitivityBand(ui_->sensitivitySlider, ui_->lowLabel, ui_->mediumLabel, ui_->highLabel,
                        tr("Low", "sensitivity"), tr("Medium", "sensitivity"), tr("High", "sensitivity"));
    emit UpdateSensitivity(ui_->sensitivitySlider->value());
}

void MotionDetectorPage::OnPreviewStateChanged(int state) {
    if (!isDvr_) ui_->useSwChB->setEnabled(state != 0);
}

void MotionDetectorPage::SetHintLabel(const QString& text) { ui_->hintLabel->setText(text); }

void MotionDetectorPage::ClearExcludeZones() { ui_->videoWidget->ClearExcludeZoneList(); }

void MotionDetectorPage::UpdateMdSensitivity(int sensitivity) { record_.detector.mdSensitivity = sensitivity; }

void MotionDetectorPage::OpenCustomEventsDialog() {
    OnvifCustomEventsDialog dialog(onvif_, parameters_, isDvr_, nullptr);
    if (dialog.exec() != QDialog::Accepted) return;
    onvif_ = dialog.GetEvents();
    emit NeedRestartPrevew();
}
