// RecordingPage: the "Recording" tab of the device settings dialog. It
// chooses how the device records (disabled, continuously, when a detector
// fires, by schedule, or on the device's own storage), which stream quality
// is recorded, into which local archive, and for edge archives that allow
// it the archive time-zone workaround. Stream URLs and the edge-archive URL
// come from the General page. It tells the other pages the current mode
// (RecordingChanged, a hint text) and the Schedule page whether scheduled
// recording is chosen. It writes nothing itself: the dialog reads the four
// getters. GUI thread only.
#pragma once

#include <map>
#include <memory>

#include <QString>
#include <QWidget>

#include "qnorvik/ApplicationSettings.h"

class GeneralPage;

namespace Ui {
class RecordingPage;
}

class RecordingPage : public QWidget {
    Q_OBJECT

public:
    typedef ApplicationSettings::MotionDetector::RecordType_t RecordType;
    typedef std::map<utils::EntityId, ApplicationSettings::Archive> Archives;

    RecordingPage(GeneralPage* generalPage, QWidget* parent);
    ~RecordingPage() override;

    // archives must outlive the page.
    void Init(int recordType, const QString& quality, const Archives& archives, const utils::EntityId& archiveId,
              bool isDvr, bool isDvrChannel);
    // The mode of the set button, 0 when none is set.
    int GetSettings() const;
    // The chosen quality lower-cased ("high", "high+low", ...), empty when none.
    QString GetQualitySettings() const;
    utils::EntityId GetArchiveId() const;
    bool UseArchiveTimezoneFix() const;

    // The recordable qualities, in the order of their index.
    static const QString* QualityNames();

public slots:
    void OnUpdateRecordingQualities(int idx = -1);
    void UpdateExternalArchiveAvailability(const QString& archiveUrl, bool changeUseArchiveWorkaround = false);

signals:
    void RecordingChanged(const QString& hint);
    void LinkActivated(const QString& target);
    void UseSchedulerRecord(bool on);

private slots:
    void OnRecordingChange();
    void OnArchiveChanged(int pos);
    void UpdateUseArchive(bool use);
    void OnRecordingQualityChanged(int pos);
    void UpgradeQualityIfAvailable(int currentQuality, bool hasMid, bool hasLow);

private:
    GeneralPage* general_;
    std::unique_ptr<Ui::RecordingPage> ui_;
    const Archives* archives_ = nullptr;
    bool qualityUnset_ = false;
    bool timezoneFixSupported_ = false;
    bool isDvr_ = false;
    bool isDvrChannel_ = false;
};
