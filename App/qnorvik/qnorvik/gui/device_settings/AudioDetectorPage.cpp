#include "device_settings/AudioDetectorPage.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "device_settings/SensitivityLabels.h"
#include "preview/VideoOutputWidget.h"

namespace Ui {

// The page's form, built in code.
class AudioDetectorPage {
public:
    QCheckBox* useAudioChB;
    QFrame* line;
    QLabel* thresholdCap;
    QSlider* thresholdSlider;
    QLabel* lowLabel;
    QLabel* mediumLabel;
    QLabel* highLabel;
    AudioOutputWidget* audioWidget;
    QLabel* hintLabel;
    QVBoxLayout* layout;
    bool spacerAdded = false;

    void setupUi(QWidget* page) {
        page->setObjectName(QStringLiteral("AudioDetectorPage"));
        page->resize(603, 423);
        layout = new QVBoxLayout(page);
        auto label = [&](const char* name, Qt::Alignment a) {
            auto* l = new QLabel(page);
            l->setObjectName(QLatin1String(name));
            l->setAlignment(a);
            return l;
        };
        auto* row = new QHBoxLayout;
        useAudioChB = new QCheckBox(page);
        useAudioChB->setObjectName(QStringLiteral("useAudioChB"));
        row->addWidget(useAudioChB);
        row->addStretch(1);
        layout->addLayout(row);
        line = new QFrame(page);
        line->setObjectName(QStringLiteral("line"));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);
        thresholdCap = label("thresholdCap", Qt::AlignHCenter | Qt::AlignTop);
        layout->addWidget(thresholdCap);
        thresholdSlider = new QSlider(Qt::Horizontal, page);
        thresholdSlider->setObjectName(QStringLiteral("thresholdSlider"));
        thresholdSlider->setAccessibleName(::AudioDetectorPage::tr("Activation threshold"));
        thresholdSlider->setRange(1, 100);
        thresholdSlider->setPageStep(33);
        thresholdSlider->setValue(50);
        thresholdSlider->setTickPosition(QSlider::TicksBelow);
        layout->addWidget(thresholdSlider);
        AddSensitivityBandLabels(page, layout, &lowLabel, &mediumLabel, &highLabel);
        audioWidget = new AudioOutputWidget(page, 40);
        audioWidget->setObjectName(QStringLiteral("audioWidget"));
        audioWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(audioWidget, 1);
        hintLabel = label("hintLabel", Qt::AlignHCenter | Qt::AlignTop);
        hintLabel->setTextFormat(Qt::RichText);
        hintLabel->setWordWrap(true);
        layout->addWidget(hintLabel);
        // The catalogues file these texts under the form's class, as lupdate reads them.
        auto tr = [](const char* text) { return QApplication::translate("Ui::AudioDetectorPage", text); };
        useAudioChB->setText(tr("Enable sound detection"));
        thresholdCap->setText(tr("<h4>Activation threshold</h4>"));
    }
};

}  // namespace Ui

AudioDetectorPage::AudioDetectorPage(QWidget* parent) : QWidget(parent), ui_(new Ui::AudioDetectorPage) {
    ui_->setupUi(this);
    connect(ui_->useAudioChB, &QCheckBox::stateChanged, this, &AudioDetectorPage::UpdateUseAudioDetection);
    connect(ui_->thresholdSlider, &QSlider::valueChanged, this, &AudioDetectorPage::UpdateActiavtionThresholdLabeles);
    connect(ui_->hintLabel, &QLabel::linkActivated, this, &AudioDetectorPage::LinkActivated);
    UpdateActiavtionThresholdLabeles();
}

AudioDetectorPage::~AudioDetectorPage() = default;

AudioOutputWidget* AudioDetectorPage::audioWidget() const { return ui_->audioWidget; }

void AudioDetectorPage::Init(const Settings::MotionDetector& detector, bool isDvr) {
    ui_->thresholdSlider->setValue(std::max(1, static_cast<int>(std::min(100u, detector.detector.soundDetectorThreshold))));
    ui_->useAudioChB->setChecked(detector.detector.useSoundDetector);
    if (isDvr) {
        for (QWidget* w : {static_cast<QWidget*>(ui_->hintLabel), static_cast<QWidget*>(ui_->thresholdCap),
                           static_cast<QWidget*>(ui_->thresholdSlider), static_cast<QWidget*>(ui_->lowLabel),
                           static_cast<QWidget*>(ui_->mediumLabel), static_cast<QWidget*>(ui_->highLabel),
                           static_cast<QWidget*>(ui_->audioWidget)})
            w->hide();
        if (!ui_->spacerAdded) ui_->layout->addStretch(1);
        ui_->spacerAdded = true;
    }
    UpdateUseAudioDetection();
    UpdateActiavtionThresholdLabeles();
    if (detector.soundDetectorDiffers) {
        const QSignalBlocker block(ui_->useAudioChB);
        ui_->useAudioChB->setTristate(true);
        ui_->useAudioChB->setCheckState(Qt::PartiallyChecked);
    }
}

Settings::MotionDetector AudioDetectorPage::GetSettings() const {
    Settings::MotionDetector out;
    out.detector.soundDetectorThreshold = static_cast<unsigned>(ui_->thresholdSlider->value());
    out.detector.useSoundDetector = ui_->useAudioChB->checkState() != Qt::Unchecked;
    out.soundDetectorDiffers = ui_->useAudioChB->checkState() == Qt::PartiallyChecked;
    return out;
}

void AudioDetectorPage::UpdateUseAudioDetection() {
    if (ui_->useAudioChB->isTristate() && ui_->useAudioChB->checkState() != Qt::PartiallyChecked)
        ui_->useAudioChB->setTristate(false);
    const bool on = ui_->useAudioChB->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(ui_->thresholdCap), static_cast<QWidget*>(ui_->thresholdSlider),
                       static_cast<QWidget*>(ui_->lowLabel), static_cast<QWidget*>(ui_->mediumLabel),
                       static_cast<QWidget*>(ui_->highLabel), static_cast<QWidget*>(ui_->audioWidget)})
        w->setEnabled(on);
    UpdateActiavtionThresholdLabeles();
}

void AudioDetectorPage::UpdateActiavtionThresholdLabeles() {
    MarkSensitivityBand(ui_->thresholdSlider, ui_->lowLabel, ui_->mediumLabel, ui_->highLabel, tr("Low", "threshold"),
                        tr("Medium", "threshold"), tr("High", "threshold"));
    emit UpdateSensitivity(ui_->thresholdSlider->value());
    ui_->audioWidget->SetDefaultThreshold(static_cast<unsigned>(ui_->thresholdSlider->value()));
    ui_->audioWidget->update();
}

void AudioDetectorPage::OnAudioDeviceChanged(int, int count) { ui_->useAudioChB->setEnabled(count > 1); }

void AudioDetectorPage::SetHintLabel(const QString& text) { ui_->hintLabel->setText(text); }
