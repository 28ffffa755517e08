// OnvifEventsMessageSender: the custom events editor's one query of a
// camera's event types (its clock, its events service, GetEventProperties),
// run on a thread of its own. Each run ends with exactly one of the two
// signals, emitted on that thread; receivers in the GUI thread get them
// queued. The object itself lives in the thread that made it; SetParams is
// called only while it does not run.
#pragma once

#include <mutex>

#include <QMetaType>
#include <QString>
#include <QThread>
#include <json/value.h>

#include <onvif_utils/connect.h>

Q_DECLARE_METATYPE(Json::Value)

class OnvifEventsMessageSender : public QThread {
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 5000;

    explicit OnvifEventsMessageSender(QObject* parent) : QThread(parent) {}
    ~OnvifEventsMessageSender() override;
    void SetParams(const onvif_utils::OnvifConnectParams& params);

    // The description of the event types announced in a GetEventProperties
    // answer that have a data item: [{"topic", "data": {"name": first data
    // item}, "availableData": {item: type}, "sources": {item: type}}].
    static Json::Value DescribeEventTypes(const std::string& answer);

signals:
    void SendMessageOk(Json::Value events);
    void SendMessageErr(QString error);

protected:
    void run() override;

private:
    // Guards params_: the run copies them under it and the destructor takes
    // it before they go, so the run's read is ordered before their end in
    // terms the thread checker sees (the thread's end and the deleteLater
    // that follows it order it only inside Qt).
    std::mutex paramsLock_;
    onvif_utils::OnvifConnectParams params_;
};
