#include "proxy_server/CamCoreEventRead.h"

#include <algorithm>
#include <cstring>

#include "ps_log.h"


namespace {

// A read position in one payload. Numbers are little-endian; a read that
// does not fit leaves the position and the value alone and says so.
struct Payload {
    explicit Payload(const CProxyDataPacket* packet)
        : data(packet->Data()), size(packet->Data() ? packet->m_dwDataLen : 0) {}
    uint32_t Left() const { return size - pos; }
    bool AtEnd() const { return pos >= size; }
    template <class T>
    bool Get(T* value) {
        if (Left() < sizeof(T)) return false;
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(data[pos + i]) << (8 * i);
        *value = static_cast<T>(v);
        pos += sizeof(T);
        return true;
    }
    // A text ended by its NUL within max bytes (NUL included) and the payload.
    bool Text(size_t max, std::string* out) {
        const size_t limit = std::min<size_t>(max, Left());
        const auto* start = reinterpret_cast<const char*>(data + pos);
        const void* nul = limit ? std::memchr(start, 0, limit) : nullptr;
        if (!nul) return false;
        const size_t length = static_cast<size_t>(static_cast<const char*>(nul) - start);
        out->assign(start, length);
        pos += static_cast<uint32_t>(length + 1);
        return true;
    }
    const unsigned char* data;
    uint32_t size;
    uint32_t pos = 0;
};

const char* TypeName(uint32_t code) {
    static const char* const kNames[] = {"linux_server", "windows_server", "MD_camera",  "router",
                                         "mpeg4_camera", "iOS_server",     "macos_server", "philips_m120_camera"};
    return code < sizeof(kNames) / sizeof(kNames[0]) ? kNames[code] : "unknown";
}

bool ReadOneStreamInfo(Payload& in, VIDEO_STREAM_INFO* info) {
    in.Get(&info->m_value1);
    in.Get(&info->m_value2);
    in.Text(64, &info->m_name);
    in.Get(&info->m_value3);
    in.Get(&info->m_value4);
    in.Get(&info->m_value5);
    in.Get(&info->m_value6);
    in.Get(&info->m_value7);
    in.Get(&info->m_value8);
    in.Get(&info->m_value9);
    return in.Get(&info->m_value10);
}

bool ReadOneStreamPtzInfo(Payload& in, VIDEO_STREAM_INFO* info) {
    uint8_t flag = 0;
    if (!in.Get(&flag)) {
        info->m_ptzFlag = 0;
        return true;
    }
    info->m_ptzFlag = flag;
    return flag == 0 || in.Text(2048, &info->m_ptzInfo);
}

bool ReadMultiStreamInfo(Payload& in, VIDEO_STREAM_INFO* info) {
    for (uint8_t& b : info->m_multiStreamInfo)
        if (!in.Get(&b)) return false;
    return true;
}

bool ReadSourceURLS(Payload& in, VIDEO_STREAM_INFO* info) {
    for (std::string* url : {&info->m_sourceUrl1, &info->m_sourceUrl2, &info->m_sourceUrl3}) {
        uint8_t flag = 0;
        if (!in.Get(&flag)) return false;
        if (flag && !in.Text(512, url)) return false;
    }
    return true;
}

}  // namespace

// -------------------------------------------------------------- server info

bool CCamCoreInfoRead::ParseDataPacket(const CProxyDataPacket* packet) {
    Payload in(packet);
    uint32_t type = 0;
    if (in.Get(&type)) m_serverType = TypeName(type);
    for (uint32_t& b : m_byteValues) {
        uint8_t v = 0;
        in.Get(&v);
        b = v;
    }
    in.Get(&m_value1);
    in.Get(&m_value2);
    uint16_t pairs = 0;
    if (!in.Get(&pairs)) return false;
    for (unsigned i = 0; i < pairs; ++i) {
        uint16_t skip = 0;
        in.Get(&skip);
        in.Get(&skip);
    }
    for (std::vector<uint32_t>* list : {&m_list1, &m_list2}) {
        uint16_t count = 0;
        if (!in.Get(&count)) return false;
        for (unsigned i = 0; i < count; ++i) {
            uint32_t v = 0;
            if (!in.Get(&v)) return false;
            list->push_back(v);
        }
    }
    in.Get(&m_wide1);
    in.Get(&m_wide2);
    uint32_t textPairs = 0;
    if (!in.Get(&textPairs)) return true;
    for (uint32_t i = 0; i < textPairs; ++i) {
        std::pair<std::string, std::string> p;
        if (!in.Text(128, &p.first) || !in.Text(128, &p.second)) return false;
        m_textPairs.push_back(std::move(p));
    }
    if (!in.Get(&m_taggedValue)) return true;
    if (!in.Text(60, &m_taggedText)) return false;
    m_hasTagged = 1;
    if (!in.Get(&m_byteValues[4])) return true;
    for (int i = 5; i < 8; ++i) in.Get(&m_byteValues[i]);
    std::string type2;
    if (in.Text(255, &type2)) m_serverType = type2;
    return true;
}

// ------------------------------------------------------------- stream info

bool CVideoStreamInfoRead::ParseError() {
    m_streamCount = 0;
    m_streams.clear();
    PS_LOG(Debug) << "CVideoStreamInfoRead::ParseDataPack: failed!";
    return false;
}

VIDEO_STREAM_INFO* CVideoStreamInfoRead::GetStreamInfo(int index) {
    if (index < 0 || static_cast<uint32_t>(index) >= m_streamCount || static_cast<size_t>(index) >= m_streams.size()) {
        PS_LOG(Debug) << "CVideoStreamInfoRead::GetStreamInfo: wrong stream pos!";
        return nullptr;
    }
    return &m_streams[static_cast<size_t>(index)];
}

bool CVideoStreamInfoRead::ReadStreamInfoChanged(const CProxyDataPacket* packet, VIDEO_STREAM_INFO* info) {
    Payload in(packet);
    if (!ReadOneStreamInfo(in, info)) return ParseError();
    if (!ReadOneStreamPtzInfo(in, info)) return true;
    ReadMultiStreamInfo(in, info);
    ReadSourceURLS(in, info);
    return true;
}

bool CVideoStreamInfoRead::ParseStreamsInfo(const CProxyDataPacket* packet) {
    Payload in(packet);
    if (!in.Get(&m_streamCount)) return ParseError();
    if (m_streamCount == 0) return true;
    // Each record takes 11 bytes at least: a count beyond the payload fails
    // before anything is made for it.
    if (m_streamCount > in.Left() / 11) return ParseError();
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        m_streams.emplace_back();
        if (!ReadOneStreamInfo(in, &m_streams.back())) return ParseError();
    }
    for (VIDEO_STREAM_INFO& s : m_streams)
        if (!ReadOneStreamPtzInfo(in, &s)) return true;
    for (VIDEO_STREAM_INFO& s : m_streams)
        if (!ReadMultiStreamInfo(in, &s)) return true;
    return true;
}

// ------------------------------------------------------------------ events

bool CCamCoreEventRead::IsCamCoreEvent(const CProxyDataPacket* packet) {
    const uint32_t command = packet->Command();
    switch (command) {
    case kStreamInfoChanged:
    case kStreamConnected:
    case kDetection:
    case kSensorsAdded:
    case kSensorValue:
        return true;
    case kServerInfo:
    case CProxyClientProcessorControl::kJsonCommand:
        return false;
    default:
        PS_LOG(Debug) << "CCamCoreEventRead::IsCamCoreEvent = FALSE, Event: " << command;
        return false;
    }
}

bool CCamCoreEventRead::ReadCamCoreEvent(const CProxyDataPacket* packet, CCamCoreEventReadCallback* callback) {
    const uint32_t command = packet->Command();
    PS_LOG(Debug) << "CCamCoreEventRead::ReadCamCoreEvent: " << command;
    switch (command) {
    case kStreamInfoChanged:
        return ReadStreamInfoChanged(packet, callback);
    case kStreamConnected:
        return ReadStreamConnected(packet, callback);
    case kDetection:
        return ReadDetection(packet, callback);
    case kSensorsAdded:
        PS_LOG(Debug) << "Sensors added";
        ReadSensorAdded(packet, callback);
        return true;
    case kSensorValue:
        return ReadSensorValue(packet, callback);
    default:
        return false;
    }
}

bool CCamCoreEventRead::ReadStreamInfoChanged(const CProxyDataPacket* packet, CCamCoreEventReadCallback* callback) {
    VIDEO_STREAM_INFO info;
    CVideoStreamInfoRead reader;
    if (!reader.ReadStreamInfoChanged(packet, &info)) {
        PS_LOG(Warning) << "the relay: a server's stream information does not parse (" << packet->m_dwDataLen
                        << " bytes); it is left out";
        callback->OnEventVideoStreamInfoChanged(nullptr, 1);
        return false;
    }
    callback->OnEventVideoStreamInfoChanged(&info, 0);
    return true;
}

bool CCamCoreEventRead::ReadStreamConnected(const CProxyDataPacket* packet, CCamCoreEventReadCallback* callback) {
    Payload in(packet);
    uint32_t stream = 0;
    uint8_t state = 0;
    in.Get(&stream);
    if (!in.Get(&state)) {
        PS_LOG(Warning) << "the relay: a server's stream connection event does not parse (" << packet->m_dwDataLen
                        << " bytes); it is left out";
        callback->OnEventVideoStreamConnected(0, 0, 1);
        return false;
    }
    callback->OnEventVideoStreamConnected(static_cast<int>(stream), state, 0);
    return true;
}

bool CCamCoreEventRead::ReadDetection(const CProxyDataPacket* packet, CCamCoreEventReadCallback* callback) {
    PS_LOG(Debug) << "CCamCoreEventRead::ReadDetection START";
    Payload in(packet);
    uint32_t camera = 0;
    uint8_t active = 0;
    int64_t time = 0;
    uint8_t kind = 0;
    in.Get(&camera);
    if (!in.Get(&active)) {
        PS_LOG(Warning) << "the relay: a server's motion event does not parse (" << packet->m_dwDataLen
                        << " bytes); it is left out";
        callback->OnEventMotionStart(0, 0, 1);
        return false;
    }
    if (!in.Get(&time))
        PS_LOG(Debug) << "CCamCoreEventProcessorBase::ReadDetection: no time in packet, set default: " << 0;
    in.Get(&kind);
    PS_LOG(Trace) << "CCamCoreEventProcessorBase::ReadDetection OK";
    const int cam = static_cast<int>(camera);
    if (active == 0) {
        callback->OnEventDetectStop(cam);
        return true;
    }
    if (kind == 1) {
        callback->OnEventSoundStart(cam, time);
        return true;
    }
    if (kind == 0) {
        callback->OnEventMotionStart(cam, time, 0);
        return true;
    }
    PS_LOG(Warning) << "the relay: a server's motion event of camera " << cam << " is of kind " << unsigned(kind)
                    << ", which the relay does not know; it is left out";
    callback->OnEventMotionStart(0, 0, 1);
    return false;
}

bool CCamCoreEventRead::ReadSensorAdded(const CProxyDataPacket* packet, CCamCoreEventReadCallback* callback) {
    PS_LOG(Debug) << "CCamCoreEventRead::ReadSensorAdded";
    Payload in(packet);
    for (;;) {
        ProxyProtocol::SensorAddedMessage::Data d;
        in.Get(&d.m_value1);
        in.Get(&d.m_value2);
        in.Get(&d.m_value3);
        std::string text;
        if (!in.Text(sizeof(d.m_text), &text)) return true;
        std::memcpy(d.m_text, text.data(), text.size());
        callback->OnEventSensorAdded(d);
    }
}

bool CCamCoreEventRead::ReadSensorValue(const CProxyDataPacket* packet, CCamCoreEventReadCallback* callback) {
    Payload in(packet);
    ProxyProtocol::SensorValueMessage::Data d;
    in.Get(&d.m_value1);
    in.Get(&d.m_value2);
    in.Get(&d.m_value3);
    if (!in.Get(&d.m_dataSize) || d.m_dataSize > ProxyProtocol::SensorValueMessage::kMaxData ||
        d.m_dataSize > in.Left()) {
        PS_LOG(Warning) << "the relay: a server's sensor value does not parse (" << packet->m_dwDataLen
                        << " bytes); it is left out";
        return false;
    }
    std::memcpy(d.m_data, in.data + in.pos, d.m_dataSize);
    PS_LOG(Debug) << "CCamCoreEventRead::ReadSensorValue. DataSize: " << d.m_dataSize;
    callback->OnEventSensorValue(d);
    return true;
}
