// OnvifOutputWidget: the live console of one camera's ONVIF notifications,
// embedded in the custom events editor. While running it keeps a pull-point
// subscription open (onvif_utils::events::RunLoop) and shows each
// notification whose topic the camera announced as a row, newest first, at
// most kMaxRows; rows of an enabled custom event are green while the
// message makes that event active and red otherwise. A row can be proposed
// as a new custom event (AddEvent); fired custom events are relayed
// (NewMessage).
//
// Threads: GUI thread only. Each run's loop works on a thread of its own;
// Stop and the destructor only ask it to end and never wait, and whatever
// an ended run still delivers is dropped. The loops still running when the
// application object goes are stopped and awaited then (about a second).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QFrame>
#include <QModelIndex>
#include <QPoint>
#include <json/value.h>

#include "device_settings/OnvifEventMessageSender.h"
#include "onvif_utils/connect.h"
#include "utils/string_pair_list.h"

class Ui_OnvifOutputWidget;

// The ONVIF device service of a camera's connection pairs (keys ignoring
// case): "host", "http_port" (left out when empty), https when
// "specific_use_https" is a non-zero integer, and "username" and
// "password" as the pairs carry them, URL-escaped (the requests' signing
// unescapes them).
onvif_utils::OnvifConnectParams OnvifConnectParamsFromPairs(const utils::StringPairList& pairs);

class OnvifOutputWidget : public QFrame {
    Q_OBJECT

public:
    static constexpr int kMaxRows = 1000;
    // The editor's current custom event array, read at every start.
    typedef std::function<Json::Value()> EventsSource;

    explicit OnvifOutputWidget(QWidget* parent);
    ~OnvifOutputWidget() override;

    void Init(const utils::StringPairList& connectParams, EventsSource currentEvents);
    // The editor hands itself: its GetEvents() is read at every start.
    template <class Dialog>
    void Init(const utils::StringPairList& connectParams, Dialog* dialog) {
        Init(connectParams, EventsSource([dialog] { return dialog->GetEvents(); }));
    }
    // The events the camera announced (objects with a prefix-free "topic");
    // only their topics are shown.
    void SetOriginEvents(const Json::Value& events);

public slots:
    // Fits the columns and starts when stopped.
    void Run();
    void Stop();
    // Only while running: a fresh loop with the editor's events read again.
    void Restart();

signals:
    void AddEvent(Json::Value ev);
    void NewMessage(onvif_utils::events::OnvifCustomEvent event, std::string source, bool repeated);

private slots:
    void ProccessNewMessage(onvif_utils::events::EventMessage msg, quint64 run);
    void RelayFilteredMessage(onvif_utils::events::OnvifCustomEvent event, std::string source, bool repeated,
                              quint64 run);
    void OnEventDblClicked(QModelIndex idx);
    void ShowContextMenu(QPoint pos, QModelIndex idx);
    void OnChangeButtonState();
    void Clear();

private:
    struct Private;

    void RunImpl();
    void StopImpl();
    void AdjustSize();

    std::unique_ptr<Ui_OnvifOutputWidget> ui_;
    std::unique_ptr<Private> d_;
};
