// Readers of what a camera server reports on its control connection: its
// information (command 50), stream information changes (52), stream
// connection states (53), detections (54) and sensors (150, 151). Every
// field is checked against the payload's length before it is read. The
// readers keep no state between packets; records handed to callbacks live
// only during the call. Kernel thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "proxy_client/ProxyControl.h"

struct VIDEO_STREAM_INFO {
    uint32_t m_value1 = 0;
    uint32_t m_value2 = 0;
    std::string m_name;
    uint16_t m_value3 = 0, m_value4 = 0, m_value5 = 0;
    uint32_t m_value6 = 0;
    uint16_t m_value7 = 0;
    uint32_t m_value8 = 0, m_value9 = 0;
    uint16_t m_value10 = 0;
    uint32_t m_ptzFlag = 0;
    std::string m_ptzInfo;
    uint8_t m_multiStreamInfo[5] = {};
    std::string m_sourceUrl1, m_sourceUrl2, m_sourceUrl3;
};

namespace ProxyProtocol {
struct SensorAddedMessage {
    struct Data {
        uint64_t m_value1 = 0;
        uint32_t m_value2 = 0;
        uint32_t m_value3 = 0;
        char m_text[256] = {};
    };
};
struct SensorValueMessage {
    static constexpr uint16_t kMaxData = 4096;
    struct Data {
        uint64_t m_value1 = 0;
        uint64_t m_value2 = 0;
        uint32_t m_value3 = 0;
        uint16_t m_dataSize = 0;
        unsigned char m_data[kMaxData] = {};
    };
};
}  // namespace ProxyProtocol

class CCamCoreInfoRead {
public:
    bool ParseDataPacket(const CProxyDataPacket* packet);

    std::string m_serverType = "unknown";
    uint32_t m_byteValues[12] = {};
    uint32_t m_value1 = 0, m_value2 = 0;
    std::vector<uint32_t> m_list1, m_list2;
    int64_t m_wide1 = 0, m_wide2 = 0;
    std::vector<std::pair<std::string, std::string>> m_textPairs;
    uint32_t m_hasTagged = 0;
    uint32_t m_taggedValue = 0;
    std::string m_taggedText;
};

class CVideoStreamInfoRead {
public:
    bool ParseStreamsInfo(const CProxyDataPacket* packet);
    bool ReadStreamInfoChanged(const CProxyDataPacket* packet, VIDEO_STREAM_INFO* info);
    uint32_t GetStreamCount() const { return m_streamCount; }
    VIDEO_STREAM_INFO* GetStreamInfo(int index);

private:
    bool ParseError();
    uint32_t m_streamCount = 0;
    std::vector<VIDEO_STREAM_INFO> m_streams;
};

class CCamCoreEventReadCallback {
public:
    virtual ~CCamCoreEventReadCallback() = default;
    virtual void OnEventVideoStreamConnected(int stream, unsigned state, unsigned error) = 0;
    virtual void OnEventVideoStreamInfoChanged(VIDEO_STREAM_INFO* info, unsigned error) = 0;
    virtual void OnEventMotionStart(int camera, long long time, unsigned error) = 0;
    virtual void OnEventSoundStart(int camera, long long time) = 0;
    virtual void OnEventDetectStop(int camera) = 0;
    virtual void OnEventSensorAdded(const ProxyProtocol::SensorAddedMessage::Data& data) = 0;
    virtual void OnEventSensorValue(const ProxyProtocol::SensorValueMessage::Data& data) = 0;
};

class CCamCoreEventRead {
public:
    enum : uint32_t {
        kServerInfo = 50,
        kStreamInfoChanged = 52,
        kStreamConnected = 53,
        kDetection = 54,
        kSensorsAdded = 150,
        kSensorValue = 151,
    };
    static bool IsCamCoreEvent(const CProxyDataPacket* packet);
    // False for a packet that is no event or was not read.
    static bool ReadCamCoreEvent(const CProxyDataPacket* packet, CCamCoreEventReadCallback* callback);
    static bool ReadStreamInfoChanged(const CProxyDataPacket* packet, CCamCoreEventReadCallback* callback);
    static bool ReadStreamConnected(const CProxyDataPacket* packet, CCamCoreEventReadCallback* callback);
    static bool ReadDetection(const CProxyDataPacket* packet, CCamCoreEventReadCallback* callback);
    static bool ReadSensorAdded(const CProxyDataPacket* packet, CCamCoreEventReadCallback* callback);
    static bool ReadSensorValue(const CProxyDataPacket* packet, CCamCoreEventReadCallback* callback);
};
