// OnvifCustomEventsDialog: the modal "Events" dialog that chooses which
// ONVIF events of one camera become the server's events. At its first
// show it asks the camera which event types it announces (on a worker
// thread, at most one query at a time), merges them with four built-in
// motion events, lists the configured events (red when the camera no
// longer announces them) and embeds the live event monitor.
//
// GUI thread only. The query's result comes back through queued signals;
// a dialog destroyed while its query runs disconnects the worker, which
// then deletes itself once its exchanges have ended (within their 5 s
// time-outs), so a late result reaches nothing.
#pragma once

#include <memory>
#include <string>

#include <QDialog>
#include <QModelIndex>
#include <QPixmap>
#include <QPoint>
#include <json/value.h>

#include "device_settings/OnvifEventsMessageSender.h"
#include "device_db/motion_detector/onvif_custom_event.h"
#include "utils/string_pair_list.h"

class QStandardItem;
class Ui_OnvifCustomEventsDialog;

class OnvifCustomEventsDialog : public QDialog {
    Q_OBJECT

public:
    // events: the camera's custom event array (null or empty allowed);
    // connectParams: its connection pairs ("host", "http_port",
    // "specific_use_https", "username", "password"); perChannel: a recorder,
    // whose events are listed per video source.
    OnvifCustomEventsDialog(const Json::Value& events, const utils::StringPairList& connectParams, bool perChannel,
                            QWidget* parent);
    ~OnvifCustomEventsDialog() override;

    // A copy of the edited array.
    Json::Value GetEvents() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void OnItemChanged(QStandardItem* item);
    void OnLineEditTextChanged(const QString& text);
    void OnDoubleClickedEventItem(const QModelIndex& index);
    void AddEvent(int);
    void AddEvent();
    void AddEventFromConsole(const Json::Value& ev);
    void HighlightEvent(const onvif_utils::events::OnvifCustomEvent& ev, const std::string& source, bool repeated);
    void Animate(const QPixmap& pixmap);
    void ResetEvents(bool silent);
    void ResetEvents();
    void OpenContextMenu(const QPoint& pos);
    void EventEnable();
    void EventSetup();
    void EventRemove();
    void UpdateEvents();
    void OnEventsReady(const Json::Value& events);
    void OnEventsErr(const QString& error);
    void UpdAnimationRun();
    void UpdAnimationStop();
    void UpdateUpdAnimation(const QRect&);

private:
    struct Private;

    void InitActions();
    void OpenEventSettings(const Json::Value& e);
    void UpdateActions(const Json::Value& entry, unsigned index);
    void UpdateComboBoxModel(const Json::Value& events);

    std::unique_ptr<Ui_OnvifCustomEventsDialog> ui_;
    std::unique_ptr<Private> d_;
};
