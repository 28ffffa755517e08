// The event monitor's callback object for the ONVIF pull-point loop: it
// turns each callback of the loop into a signal, with the topic's namespace
// prefixes cut and the number of the monitor run it belongs to, so that a
// receiver can drop what an earlier run still delivers.
//
// Threads: made on the GUI thread (no parent); SourceMessage and
// FilteredMessage run on the loop's thread and only emit, so receivers in
// the GUI thread get queued copies. Disconnecting it from any thread is
// safe; the loop may still hold it (and call it) after the monitor let go.
#pragma once

#include <cstdint>
#include <string>

#include <QMetaType>
#include <QObject>

#include "device_db/motion_detector/onvif_event_loop.h"

Q_DECLARE_METATYPE(onvif_utils::events::EventMessage)
Q_DECLARE_METATYPE(onvif_utils::events::OnvifCustomEvent)
Q_DECLARE_METATYPE(std::string)

// "tns1:RuleEngine/tnsaxis:CellMotion" -> "RuleEngine/CellMotion": every
// "/"-separated part loses what comes before its first ":"; empty parts stay.
std::string CutTopicPrefixes(const std::string& topic);

class OnvifEventMessageSender : public QObject, public onvif_utils::events::EventProcessor {
    Q_OBJECT

public:
    explicit OnvifEventMessageSender(quint64 run) : run_(run) {}

    void SourceMessage(const onvif_utils::events::EventMessage& message) override;
    void FilteredMessage(const onvif_utils::events::OnvifCustomEvent& event, const std::string& source,
                         bool repeated) override;

signals:
    void NewSourceMessage(onvif_utils::events::EventMessage message, quint64 run);
    void NewFilteredMessage(onvif_utils::events::OnvifCustomEvent event, std::string source, bool repeated,
                            quint64 run);

private:
    const quint64 run_;
};
