// An event callback that drops what the readers hand it.
#pragma once

#include <proxy_server/CamCoreEventRead.h>

struct EventSink : CCamCoreEventReadCallback {
    void OnEventVideoStreamConnected(int, unsigned, unsigned) override {}
    void OnEventVideoStreamInfoChanged(VIDEO_STREAM_INFO*, unsigned) override {}
    void OnEventMotionStart(int, long long, unsigned) override {}
    void OnEventSoundStart(int, long long) override {}
    void OnEventDetectStop(int) override {}
    void OnEventSensorAdded(const ProxyProtocol::SensorAddedMessage::Data&) override {}
    void OnEventSensorValue(const ProxyProtocol::SensorValueMessage::Data&) override {}
};
