#include "device_settings/RecordingPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "device_settings/GeneralPage.h"
#include "utils/string_pair_list.h"
#include "utils/url.h"
#include "velmora/paths.h"

namespace Ui {

// The page's form, built in code.
class RecordingPage {
public:
    QFrame* recFrame;
    QLabel* archiveLabelIcon;
    QLabel* archiveLabel;
    QFrame* archiveLine;
    QLabel* modeCap;
    QRadioButton* recNoneRB;
    QLabel* recNoneLabel;
    QFrame* recLine1;
    QRadioButton* recContRB;
    QLabel* recContLabel;
    QFrame* recLine2;
    QRadioButton* recDetectorRB;
    QLabel* recDetectorLabel;
    QFrame* recLine3;
    QRadioButton* recScheduleRB;
    QLabel* recScheduleLabel;
    QFrame* line_2;
    QRadioButton* recRemoteRB;
    QLabel* recRemoteLabel;
    QFrame* line;
    QLabel* settingsCap;
    QLabel* qualityLabel;
    QComboBox* qualityCB;
    QLabel* archiveCBLabel;
    QComboBox* archiveCB;
    QCheckBox* cbTimezoneFix;

    void setupUi(QWidget* page) {
        page->setObjectName(QStringLiteral("RecordingPage"));
        auto* outer = new QVBoxLayout(page);
        recFrame = new QFrame(page);
        recFrame->setObjectName(QStringLiteral("recFrame"));
        recFrame->setFrameShape(QFrame::NoFrame);
        outer->addWidget(recFrame);
        auto* v = new QVBoxLayout(recFrame);
        auto make = [&](auto* w, const char* name) {
            w->setObjectName(QLatin1String(name));
            return w;
        };
        auto hline = [&](const char* name) {
            QFrame* l = make(new QFrame(recFrame), name);
            l->setFrameShape(QFrame::HLine);
            l->setFrameShadow(QFrame::Sunken);
            v->addWidget(l);
            return l;
        };
        auto* warnRow = new QHBoxLayout;
        archiveLabelIcon = make(new QLabel(recFrame), "archiveLabelIcon");
        archiveLabel = make(new QLabel(recFrame), "archiveLabel");
        archiveLabel->setWordWrap(true);
        warnRow->addWidget(archiveLabelIcon);
        warnRow->addWidget(archiveLabel, 1);
        v->addLayout(warnRow);
        archiveLine = hline("archiveLine");
        modeCap = make(new QLabel(recFrame), "modeCap");
        v->addWidget(modeCap);
        auto mode = [&](QRadioButton** rb, const char* rbName, QLabel** label, const char* labelName) {
            *rb = make(new QRadioButton(recFrame), rbName);
            *label = make(new QLabel(recFrame), labelName);
            v->addWidget(*rb);
            v->addWidget(*label);
        };
        mode(&recNoneRB, "recNoneRB", &recNoneLabel, "recNoneLabel");
        recLine1 = hline("recLine1");
        mode(&recContRB, "recContRB", &recContLabel, "recContLabel");
        recLine2 = hline("recLine2");
        mode(&recDetectorRB, "recDetectorRB", &recDetectorLabel, "recDetectorLabel");
        recDetectorRB->setChecked(true);
        recLine3 = hline("recLine3");
        mode(&recScheduleRB, "recScheduleRB", &recScheduleLabel, "recScheduleLabel");
        line_2 = hline("line_2");
        mode(&recRemoteRB, "recRemoteRB", &recRemoteLabel, "recRemoteLabel");
        line = hline("line");
        settingsCap = make(new QLabel(recFrame), "settingsCap");
        v->addWidget(settingsCap);
        auto* grid = new QGridLayout;
        qualityLabel = make(new QLabel(recFrame), "qualityLabel");
        qualityCB = make(new QComboBox(recFrame), "qualityCB");
        archiveCBLabel = make(new QLabel(recFrame), "archiveCBLabel");
        archiveCB = make(new QComboBox(recFrame), "archiveCB");
        grid->addWidget(qualityLabel, 0, 0);
        grid->addWidget(qualityCB, 0, 1);
        grid->addWidget(archiveCBLabel, 1, 0);
        grid->addWidget(archiveCB, 1, 1);
        grid->setColumnStretch(1, 1);
        v->addLayout(grid);
        cbTimezoneFix = make(new QCheckBox(recFrame), "cbTimezoneFix");
        v->addWidget(cbTimezoneFix);
        v->addStretch(1);
        retranslateUi();
    }

    void retranslateUi() {
        // The catalogues file these texts under the form's class, as lupdate reads them.
        auto tr = [](const char* text) { return QApplication::translate("Ui::RecordingPage", text); };
        archiveLabelIcon->setText(tr("Icon"));
        archiveLabel->setText(tr("Archive"));
        modeCap->setText(tr("<h4>Mode</h4>"));
        recNoneRB->setText(tr("Disabled"));
        recNoneLabel->setText(tr("<i>&nbsp;&nbsp;&nbsp;&nbsp;Don't record video from this camera</i>"));
        recContRB->setText(tr("Continuous"));
        recContLabel->setText(tr("<i>&nbsp;&nbsp;&nbsp;&nbsp;Continuously record video from this camera</i>"));
        recDetectorRB->setText(tr("When detector is triggered"));
        recDetectorLabel->setText(
            tr("<i>&nbsp;&nbsp;&nbsp;&nbsp;Record video when the <a href=\"tab.MotionDetector\">motion</a> and/or "
               "<a href=\"tab.AudioDetector\">sound</a> detector is activated</i>"));
        recScheduleRB->setText(tr("By schedule"));
        recScheduleLabel->setText(
            tr("<i>&nbsp;&nbsp;&nbsp;&nbsp;Set up recording settings by <a href=\"tab.Schedule\">schedule</a>&nbsp;</i>"));
        recScheduleLabel->setToolTip(tr("Schedule settings"));
        recRemoteRB->setText(tr("Edge storage"));
        recRemoteLabel->setText(tr("<i>&nbsp;&nbsp;&nbsp;&nbsp;Use the device\u2019s local archive (e.g. SD card)&nbsp;</i>"));
        settingsCap->setText(tr("<h4>Settings</h4>"));
        qualityLabel->setText(tr("Recording quality:"));
        archiveCBLabel->setText(tr("Archive:"));
        cbTimezoneFix->setText(tr("Archive timezone workaround"));
        cbTimezoneFix->setToolTip(tr("Try this option if you have problems with archive time."));
    }
};

}  // namespace Ui

namespace {

const QString kQualityMap[5] = {QStringLiteral("High"), QStringLiteral("Medium"), QStringLiteral("High+Medium"),
                                QStringLiteral("Low"), QStringLiteral("High+Low")};

const char* const kQualityTexts[5] = {QT_TRANSLATE_NOOP("RecordingPage", "High"),
                                      QT_TRANSLATE_NOOP("RecordingPage", "Medium"),
                                      QT_TRANSLATE_NOOP("RecordingPage", "High+Medium"),
                                      QT_TRANSLATE_NOOP("RecordingPage", "Low"),
                                      QT_TRANSLATE_NOOP("RecordingPage", "High+Low")};

// The index of a stored quality text, matched without regard to case; -1
// for an empty text, 0 (High) for an unknown one.
int QualityIndex(const QString& quality) {
    if (quality.isEmpty()) return -1;
    QStringList parts = quality.toLower().split(QLatin1Char('+'));
    for (QString& p : parts)
        if (!p.isEmpty()) p[0] = p[0].toUpper();
    const QString name = parts.join(QLatin1Char('+'));
    for (int i = 0; i < 5; ++i)
        if (kQualityMap[i] == name) return i;
    return 0;
}

}  // namespace

const QString* RecordingPage::QualityNames() { return kQualityMap; }

RecordingPage::RecordingPage(GeneralPage* generalPage, QWidget* parent)
    : QWidget(parent), general_(generalPage), ui_(new Ui::RecordingPage) {
    ui_->setupUi(this);
    ui_->cbTimezoneFix->hide();
    connect(ui_->recDetectorLabel, &QLabel::linkActivated, this, &RecordingPage::LinkActivated);
    connect(ui_->recScheduleLabel, &QLabel::linkActivated, this, &RecordingPage::LinkActivated);
    for (QRadioButton* rb : {ui_->recNoneRB, ui_->recContRB, ui_->recDetectorRB, ui_->recScheduleRB, ui_->recRemoteRB})
        connect(rb, &QRadioButton::toggled, this, &RecordingPage::OnRecordingChange);
    connect(ui_->archiveCB, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RecordingPage::OnArchiveChanged);
    connect(ui_->qualityCB, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RecordingPage::OnRecordingQualityChanged);
}

RecordingPage::~RecordingPage() = default;

void RecordingPage::Init(int recordType, const QString& quality, const Archives& archives,
                         const utils::EntityId& archiveId, bool isDvr, bool isDvrChannel) {
    archives_ = &archives;
    qualityUnset_ = quality.isEmpty();
    isDvr_ = isDvr;
    isDvrChannel_ = isDvrChannel;

    const bool was = ui_->archiveCB->blockSignals(true);
    ui_->archiveCB->clear();
    if (!archiveId.IsValid()) ui_->archiveCB->addItem(QString(), QVariant::fromValue(utils::EntityId()));
    int selected = 0, local = 0;
    for (const auto& a : archives) {
        if (!a.second.isLocal) continue;
        if (a.second.id == archiveId) selected = ui_->archiveCB->count();
        const QIcon icon = a.second.useArchive ? QIcon() : style()->standardIcon(QStyle::SP_MessageBoxWarning);
        ui_->archiveCB->addItem(icon, a.second.name, QVariant::fromValue(a.second.id));
        ++local;
    }
    ui_->archiveCBLabel->setVisible(local > 1);
    ui_->archiveCB->setVisible(local > 1);
    const auto found = archives.find(archiveId);
    UpdateUseArchive(!archiveId.IsValid() || (found != archives.end() && found->second.useArchive));
    ui_->archiveCB->setCurrentIndex(selected);
    ui_->archiveCB->blockSignals(was);

    QRadioButton* const buttons[] = {ui_->recNoneRB, ui_->recContRB, ui_->recDetectorRB, ui_->recScheduleRB,
                                     ui_->recRemoteRB};
    if (recordType == 0) {
        for (QRadioButton* rb : buttons) rb->setAutoExclusive(false);
        for (QRadioButton* rb : buttons) rb->setChecked(false);
        for (QRadioButton* rb : buttons) rb->setAutoExclusive(true);
    } else if (recordType >= 1 && recordType <= 5) {
        buttons[recordType - 1]->setChecked(true);
    }

    UpdateExternalArchiveAvailability(general_->GetArchiveSettings().archiveUrl, true);
    OnRecordingChange();
    OnUpdateRecordingQualities(QualityIndex(quality));
}

int RecordingPage::GetSettings() const {
    if (ui_->recNoneRB->isChecked()) return ApplicationSettings::MotionDetector::Disable;
    if (ui_->recContRB->isChecked()) return ApplicationSettings::MotionDetector::Continuous;
    if (ui_->recDetectorRB->isChecked()) return ApplicationSettings::MotionDetector::Motion;
    if (ui_->recScheduleRB->isChecked()) return ApplicationSettings::MotionDetector::Schedule;
    if (ui_->recRemoteRB->isChecked()) return ApplicationSettings::MotionDetector::DeviceArchive;
    return 0;
}

QString RecordingPage::GetQualitySettings() const {
    if (ui_->qualityCB->currentText().isEmpty()) return QString();
    const int i = qBound(0, ui_->qualityCB->currentData().toInt(), 4);
    return kQualityMap[i].toLower();
}

utils::EntityId RecordingPage::GetArchiveId() const {
    return ui_->archiveCB->currentData(Qt::UserRole).value<utils::EntityId>();
}

bool RecordingPage::UseArchiveTimezoneFix() const { return ui_->cbTimezoneFix->isChecked(); }

void RecordingPage::UpdateUseArchive(bool use) {
    ui_->archiveLabel->setVisible(!use);
    ui_->archiveLine->setVisible(!use);
    ui_->archiveLabelIcon->setVisible(!use);
    if (use) return;
    ui_->archiveLabel->setMargin(5);
    ui_->archiveLabel->setText(tr("<b>Warning</b>: The archive is disabled. Video will not be recorded."));
    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    ui_->archiveLabelIcon->setPixmap(icon.pixmap(icon.actualSize(QSize(16, 16))));
}

void RecordingPage::OnArchiveChanged(int pos) {
    if (!archives_) return;
    QComboBox* cb = ui_->archiveCB;
    if (cb->count() > 0 && !cb->itemData(0).value<utils::EntityId>().IsValid() && pos > 0) {
        const bool was = cb->blockSignals(true);
        cb->removeItem(0);
        --pos;
        cb->setCurrentIndex(pos);
        cb->blockSignals(was);
    }
    if (pos < 0 || pos >= cb->count()) return;
    const utils::EntityId id = cb->itemData(pos).value<utils::EntityId>();
    const auto found = archives_->find(id);
    UpdateUseArchive(!id.IsValid() || (found != archives_->end() && found->second.useArchive));
}

void RecordingPage::UpdateExternalArchiveAvailability(const QString& archiveUrl, bool changeUseArchiveWorkaround) {
    const bool edge = !archiveUrl.isEmpty();
    ui_->recRemoteRB->setVisible(edge);
    ui_->recRemoteLabel->setVisible(edge);
    ui_->line_2->setVisible(edge);
    if (!edge && ui_->recRemoteRB->isChecked()) ui_->recDetectorRB->setChecked(true);

    bool fix = false;
    timezoneFixSupported_ = false;
    utils::Url url;
    if (edge && url.Parse(archiveUrl.toStdString(), false)) {
        utils::StringPairList query;
        url.DissectQuery(&query);
        std::string value;
        fix = query.Value("fix_timezone", &value, false, nullptr) && value == "true";
        timezoneFixSupported_ = velmora::IsSupportedTimezoneFix(url);
    }
    if (changeUseArchiveWorkaround) ui_->cbTimezoneFix->setChecked(fix);
    OnRecordingChange();
}

void RecordingPage::OnRecordingChange() {
    const bool edge = ui_->recRemoteRB->isChecked();
    const bool off = edge || ui_->recNoneRB->isChecked();
    ui_->archiveCB->setDisabled(off);
    ui_->qualityCB->setDisabled(off);
    if (edge) {
        ui_->archiveLabel->hide();
        ui_->archiveLine->hide();
        ui_->archiveLabelIcon->hide();
    } else {
        OnArchiveChanged(ui_->archiveCB->currentIndex());
    }
    ui_->cbTimezoneFix->setVisible(timezoneFixSupported_ && (isDvr_ || (!isDvrChannel_ && edge)));

    QString mode;
    switch (GetSettings()) {
    case ApplicationSettings::MotionDetector::Disable: mode = tr("disabled"); break;
    case ApplicationSettings::MotionDetector::Continuous: mode = tr("continuous"); break;
    case ApplicationSettings::MotionDetector::Motion: mode = tr("detector triggered"); break;
    case ApplicationSettings::MotionDetector::Schedule: mode = tr("by schedule"); break;
    case ApplicationSettings::MotionDetector::DeviceArchive: mode = tr("edge storage"); break;
    default: break;
    }
    emit RecordingChanged(tr("Your current recording mode is <b>%1</b>. You can change it on the "
                             "<a href=tab.Recording>recording settings page</a>.")
                              .arg(mode));
    emit UseSchedulerRecord(ui_->recScheduleRB->isChecked());
}

void RecordingPage::OnUpdateRecordingQualities(int idx) {
    const Settings::Video video = general_->GetVideoSettings();
    const bool hasMid = !video.urlMedium.isEmpty();
    const bool hasLow = !video.urlLow.isEmpty();
    const QVariant previous = ui_->qualityCB->currentData();
    const int prev = previous.isValid() ? previous.toInt() : 0;

    QComboBox* cb = ui_->qualityCB;
    const bool was = cb->blockSignals(true);
    cb->clear();
    if (qualityUnset_) cb->addItem(QString(), -1);
    auto add = [&](int i) { cb->addItem(tr(kQualityTexts[i]), i); };
    add(0);
    if (hasMid) {
        add(1);
        add(2);
    }
    if (hasLow) {
        add(3);
        add(4);
    }
    cb->setCurrentIndex(-1);
    cb->blockSignals(was);

    ui_->qualityCB->setVisible(hasMid || hasLow);
    ui_->qualityLabel->setVisible(hasMid || hasLow);
    UpgradeQualityIfAvailable(idx == -1 ? qBound(0, prev, 4) : idx, hasMid, hasLow);

    const bool onlyHigh = !hasMid && !hasLow;
    ui_->line->setVisible(!(onlyHigh && ui_->archiveCB->count() <= 1) || timezoneFixSupported_);
    ui_->settingsCap->setVisible(ui_->archiveCB->count() > 1 || cb->count() > 1 || timezoneFixSupported_);
}

void RecordingPage::UpgradeQualityIfAvailable(int q, bool hasMid, bool hasLow) {
    if (!hasLow) {
        if (q == 3) q = 1;
        if (q == 4) q = 2;
    }
    if (!hasMid) {
        if (q == 1) q = 0;
        if (q == 2) q = hasLow ? 4 : 0;
    }
    ui_->qualityCB->setCurrentIndex(ui_->qualityCB->findData(q));
}

void RecordingPage::OnRecordingQualityChanged(int pos) {
    qualityUnset_ = false;
    QComboBox* cb = ui_->qualityCB;
    for (int i = 0; i < cb->count(); ++i)
        if (cb->itemText(i).isEmpty()) {
            // The chosen quality stays selected; the blank entry maps to High.
            OnUpdateRecordingQualities(qMax(0, cb->itemData(pos).toInt()));
            return;
        }
}
