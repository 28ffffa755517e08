#include "cloud_session/processor_base.h"

#include <cstring>
#include <vector>

#include <NetworkKernel/ConnectionData.h>
#include <mediacodec/codec_types.h>
#include <NetworkKernel/NetworkKernel.h>
#include <orvlog/logger.h>
#include <utils/legacy/ccdll_logger.h>
#include <utils/time.h>

#include "cs_log.h"

using proxy_client::ReadU32;

namespace {

// Logs an operation that kept the kernel thread longer than its threshold.
class ScopedTimer {
public:
    ScopedTimer(long long thresholdMs, std::string name)
        : threshold_(thresholdMs), name_(std::move(name)), start_(utils::GetMonotonicTimeInMs()) {}
    ~ScopedTimer() {
        const long long took = utils::GetMonotonicTimeInMs() - start_;
        if (took > threshold_)
            ORV_LOG(utils, ::orvlog::Warning) << "<scoped_timer> Operation '" << name_ << "' is too long: took " << took
                                              << " ms";
    }

private:
    long long threshold_;
    std::string name_;
    long long start_;
};

}  // namespace

CCamCoreProcessorBase::CCamCoreProcessorBase() : m_liveFrameFlags(0x11) {}
CCamCoreProcessorBase::~CCamCoreProcessorBase() {}

// Bound to references (std::min, the log): it needs its one definition.
const uint32_t CCamCoreProcessorBase::kMaxPayload;

int CCamCoreProcessorBase::OnCreate(CProxyClientProcessor* owner) {
    if (!m_sendPacket.Storage() && !m_sendPacket.Create(8, 1024, 1)) {
        CS_LOG(Error) << "the cloud link: a viewer's send buffer cannot be made (out of memory?)";
        return 0;
    }
    if (!m_recvPacket.Storage() && !m_recvPacket.Create(8, 2048, 1)) {
        CS_LOG(Error) << "the cloud link: a viewer's receive buffer cannot be made (out of memory?)";
        return 0;
    }
    m_lpOwner = owner;
    return 1;
}

void CCamCoreProcessorBase::OnDestroy() { CS_LOG(Trace) << "CCamCoreProcessorBase::OnDestroy"; }

int CCamCoreProcessorBase::OnConnected(CConnectionData* conn, unsigned int* startReceive) {
    m_liveFrameFlags = 0x11;
    m_sendPacket.m_dwDataLen = 0;
    m_recvPacket.m_dwDataLen = 0;
    m_receiver.Init(&m_recvPacket, conn, this);
    *startReceive = 1;
    return 1;
}

void CCamCoreProcessorBase::OnClosed() {
    m_sendPacket.m_dwDataLen = 0;
    m_recvPacket.m_dwDataLen = 0;
}

int CCamCoreProcessorBase::RecvDataPacket() { return m_receiver.RecvPacket(); }

void CCamCoreProcessorBase::OnGetDataBlockLength(unsigned char* header, unsigned int& length) {
    const uint32_t announced = ReadU32(header + 4);
    if (announced > kMaxPayload) {
        CS_LOG(Warning) << "a viewer through the cloud link sent command " << ReadU32(header) << " announcing "
                        << announced << " bytes, more than " << kMaxPayload << "; its connection is closed";
        m_recvPacket.m_dwDataLen = 0;
        // A length beyond the packet makes the receiver end the connection.
        length = m_recvPacket.DataCapacity() + 1;
        return;
    }
    m_recvPacket.m_dwDataLen = announced;
    length = announced;
    if (!m_recvPacket.CheckRecvPacketData()) {
        m_recvPacket.m_dwDataLen = 0;
        length = m_recvPacket.DataCapacity() + 1;
    }
}

int CCamCoreProcessorBase::CheckRecvComplete(unsigned char*, unsigned int, unsigned int* complete) {
    return m_receiver.OnDataRcvd(complete);
}

int CCamCoreProcessorBase::OnProcessDataPacket(unsigned int* receiveNext) {
    const uint32_t command = m_recvPacket.Command();
    ScopedTimer timer(100, "CCamCoreProcessorBase::OnProcessDataPacket() [" + std::to_string(command) + "]");
    *receiveNext = 1;
#define CS_NAMED(name) CS_LOG(Debug) << "CCamCoreProcessorBase::OnProcessDataPacket: " name
    switch (command) {
        case kVideo:
        case kVideo99:
            CS_NAMED("CMD_VIDEO_GET_VIDEO_EX");
            return ProcessRequestVideoEx();
        case kStatus: return OnProcessStatus();
        case kViewport:
            CS_NAMED("CMD_VIDEO_VIEWPORT");
            return ProcessViewportChange();
        case kPing:
            CS_NAMED("CMD_VIDEO_PING");
            return 1;
        case kResolution:
            CS_NAMED("CMD_VIDEO_RESOLUTION_CHANGE");
            return ProcessResolutionChange();
        case kMotionInfo:
            CS_NAMED("CMD_VIDEO_MOTION_DETECT_INFO");
            return ProcessMotionDetectInfo();
        case kArchiveBrowse:
        case kArchivePlay:
        case kArchiveStop:
        case kArchiveDays:
        case kArchiveRecordInfo:
        case kArchivePlay2:
        case kArchiveStat:
        case kArchiveSearchZone:
            CS_LOG(Debug) << "CCamCoreProcessorBase::OnProcessDataPacket: archive command = " << command;
            return OnProcessArchivePacket(receiveNext);
        case kCameraNames:
            CS_NAMED("CMD_VIDEO_GET_CAMERA_NAMES");
            return OnProcessCameraNames();
        case kServerInfo:
            CS_NAMED("CMD_VIDEO_GET_SERVER_INFO");
            return OnProcessGetServerInfo();
        case kStreamsInfo:
            CS_NAMED("CMD_VIDEO_GET_STREAMS_INFO");
            return OnProcessStreamsInfo();
        case kSubscribeStreamInfo:
            CS_NAMED("CMD_VIDEO_STREAM_INFO_CHANGED");
            return ProcessSubscribeStreamInfo();
        case kSubscribeStreamConnect:
            CS_NAMED("CMD_VIDEO_STREAM_CONNECTED");
            return ProcessSubscribeStreamConnect();
        case kSubscribeDetect:
            CS_NAMED("CMD_VIDEO_DETECTION");
            return ProcessSubscribeDetect();
        case kPtz:
            CS_NAMED("CMD_VIDEO_PTZ_CONTROL");
            return ProcessPtzControl(receiveNext);
        case kSendEvent:
            CS_NAMED("CMD_SEND_EVENT");
            return ProcessSendEvent();
        case kConnectStatus:
            CS_NAMED("CMD_KORAVEL_CONNECT_STATUS");
            return OnProcessKoravelConnectStatus();
        case kPushToTalk:
            CS_NAMED("CMD_PUSH_TO_TALK");
            return ProcessPushToTalk();
        case kJsonCommand:
            CS_NAMED("CMD_JSON_COMMAND");
            return ProcessJsonCommand();
        default: {
            uint64_t held = 0;
            if (m_unknownCommands.Allow(&held))
                CS_LOG(Debug) << "Unknown code fml " << command << utils::LogRepeats(held);
            return OnProcessCommandNotImplemented(command);
        }
    }
#undef CS_NAMED
}

int CCamCoreProcessorBase::OnProcessArchivePacket(unsigned int*) {
    const uint32_t command = m_recvPacket.Command();
    switch (command) {
        case kArchiveBrowse: return ProcessArchiveBrowse();
        case kArchivePlay:
        case kArchivePlay2: return ProcessArchivePlayRecord2();
        case kArchiveStop: return OnProcessArchiveStopRecord();
        case kArchiveDays: return ProcessArchiveBrowseDays();
        case kArchiveRecordInfo: return ProcessArchiveQueryRecordInfo();
        case kArchiveStat: return ProcessArchiveQueryStat();
        case kArchiveSearchZone: return ProcessArchiveSearchZone();
        default: {
            uint64_t held = 0;
            if (m_unknownCommands.Allow(&held))
                CS_LOG(Warning) << "a viewer through the cloud link asked for archive command " << command
                                << ", which this server does not know; it is left unanswered"
                                << utils::LogRepeats(held);
            return 1;
        }
    }
}

int CCamCoreProcessorBase::OnProcessUserOperation(unsigned int, void*) {
    CS_LOG(Debug) << "CCamCoreProcessorBase::OnProcessUserOperation: Unexpected state!";
    return 0;
}

int CCamCoreProcessorBase::OnProcessCommandNotImplemented(unsigned command) {
    uint64_t held = 0;
    if (m_unservedCommands.Allow(&held))
        CS_LOG(Warning) << "a viewer through the cloud link asked for command " << command
                        << ", which this server does not serve; it is answered so" << utils::LogRepeats(held);
    return 1;
}

void CCamCoreProcessorBase::BeginReply(uint32_t command) {
    m_sendPacket.SetCommand(command);
    m_sendPacket.m_dwDataLen = 0;
}

bool CCamCoreProcessorBase::SendRequest() { return SendRequest(&m_sendPacket); }

bool CCamCoreProcessorBase::SendRequest(CProxyDataPacket* packet) {
    packet->StoreLength();
    return SendPacked(*packet);
}

bool CCamCoreProcessorBase::SendPacked(const CProxyDataPacket& packet) {
    if (!m_lpConnection || !m_lpConnection->m_lpNetworkKernel) return false;
    if (IsBusySending(m_lpConnection)) {
        CS_LOG(Debug) << "CProxyClientProcessor::SendRequest(): Send request! m_bSending = TRUE!";
        return false;
    }
    // The kernel only reads the bytes, which stay as they are until the send completed.
    if (!m_lpConnection->m_lpNetworkKernel->SendData(m_lpConnection, packet.Header(), 8 + packet.m_dwDataLen)) {
        CS_LOG(Debug) << "CProxyClientProcessor::SendRequest(): Send request error! Maybe connection closed!";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- parsers

int CCamCoreProcessorBase::RefuseRequest(const char* what) const {
    CS_LOG(Warning) << "a viewer's " << what << " request through the cloud link does not parse ("
                    << m_recvPacket.m_dwDataLen << " bytes); its connection is closed";
    return 0;
}

namespace {

// A viewer may name a camera by its number or by the "cam_id" the channel
// commands give it.
int32_t CameraOf(int32_t stream) { return utils::RequestedCameraStream(stream).AsInt(); }

void FixWidth(uint16_t* v, const char* message) {
    if (*v % 16 == 0) return;
    CS_LOG(Debug) << message << *v;
    *v = static_cast<uint16_t>((*v + 16) & ~0xF);
}

}  // namespace

int CCamCoreProcessorBase::ProcessRequestVideoEx() {
    REQUEST_VIDEO_EX r;
    r.stream = -1;
    r.videoCodec = -1;
    r.audioCodec = -1;
    r.quality = 1;
    PayloadReader in(m_recvPacket.Data(), m_recvPacket.m_dwDataLen);
    if (!in.Read(&r.stream)) {
        return RefuseRequest("live video");
    }
    if (r.stream == -1) return OnProcessRequestVideoEx(&r);
    r.stream = CameraOf(r.stream);
    in.Read(&r.videoCodec);
    in.Read(&r.width);
    in.Read(&r.height);
    in.Read(&r.fps);
    in.Read(&r.gop);
    if (!in.Read(&r.videoBitrate)) {
        return RefuseRequest("live video");
    }
    if (!in.Read(&r.audioCodec)) r.audioCodec = -1;
    if (!in.Read(&r.audioBitrate)) {
        r.audioBitrate = 0;
        r.audioCodec = -1;
    }
    int32_t rate = 8000;
    const bool haveRate = in.Read(&rate);
    r.audioSampleRate = static_cast<uint32_t>(rate);
    if (!haveRate || !in.Read(&r.csp)) r.csp = 0;
    if (!in.Read(&r.transcodeMode)) r.transcodeMode = 1;
    if (!in.Read(&r.frameTime)) {
        r.frameTime = 0;
        CS_LOG(Debug) << "No FrameTime in request";
    }
    CS_LOG(Debug) << "FrameTime in parser: " << r.frameTime;
    if (!in.Read(&r.quality)) r.quality = 1;
    if (in.Left() >= 3) {
        in.Read(&r.zoomX);
        in.Read(&r.zoomY);
        in.Read(&r.zoomSize);
        if (r.zoomSize == 100 && r.zoomX == 0 && r.zoomY == 0) {
            m_liveFrameFlags = 0x11;
        } else {
            m_liveFrameFlags = 0x31;
            if (r.zoomX == 0 && r.zoomY == 0 && r.zoomSize == 0) r.zoomSize = 100;
        }
    } else {
        r.zoomX = 0;
        r.zoomY = 0;
        r.zoomSize = 100;
    }
    if (r.gop > 100) r.gop = 100;
    if (r.videoCodec == 3) {
        FixWidth(&r.width, "CCamCoreProcessorBase::ProcessRequestVideoEx: correct width = ");
        FixWidth(&r.height, "CCamCoreProcessorBase::ProcessRequestVideoEx: correct height = ");
    }
    CS_LOG(Debug) << "CCamCoreProcessorBase::ProcessRequestVideoEx: " << r.stream
                  << ", videoCodec = " << Codecs::Video::ToString(r.videoCodec) << ", width = " << r.width
                  << ", height = " << r.height << ", fps = " << r.fps << ", gop = " << r.gop
                  << ", videoBitrate = " << r.videoBitrate << ", audioCodec = " << Codecs::Audio::ToString(r.audioCodec)
                  << ", audioBitrate = " << r.audioBitrate << ", audioSampleRate = " << r.audioSampleRate
                  << ", csp = " << r.csp;
    return OnProcessRequestVideoEx(&r);
}

int CCamCoreProcessorBase::ProcessViewportChange() {
    PayloadReader in(m_recvPacket.Data(), m_recvPacket.m_dwDataLen);
    uint8_t x = 0, y = 0, size = 0;
    if (!in.Read(&x) || !in.Read(&y) || !in.Read(&size)) {
        return RefuseRequest("zoom");
    }
    m_liveFrameFlags = (x == 0 && y == 0 && size == 100) ? 0x11 : 0x31;
    return OnProcessViewportChange(x, y, size);
}

int CCamCoreProcessorBase::ProcessResolutionChange() {
    PayloadReader in(m_recvPacket.Data(), m_recvPacket.m_dwDataLen);
    uint32_t w = 0, h = 0;
    if (!in.Read(&w) || !in.Read(&h)) {
        return RefuseRequest("resolution");
    }
    return OnProcessResolutionChange(w, h);
}

int CCamCoreProcessorBase::ProcessMotionDetectInfo() {
    PayloadReader in(m_recvPacket.Data(), m_recvPacket.m_dwDataLen);
    uint32_t on = 0;
    if (!in.Read(&on)) {
        return RefuseRequest("motion information");
    }
    return OnProcessMotionDetectInfo(on);
}

namespace {

bool SwitchByte(const CProxyDataPacket& p, unsigned* on) {
    if (p.m_dwDataLen < 1) return false;
    *on = p.Data()[0] != 0 ? 1 : 0;
    return true;
}

}  // namespace

int CCamCoreProcessorBase::ProcessSubscribeStreamInfo() {
    unsigned on = 0;
    if (!SwitchByte(m_recvPacket, &on)) {
        return RefuseRequest("stream information");
    }
    return OnProcessSubscribeStreamInfo(on);
}

int CCamCoreProcessorBase::ProcessSubscribeStreamConnect() {
    unsigned on = 0;
    if (!SwitchByte(m_recvPacket, &on)) {
        return RefuseRequest("stream connection");
    }
    return OnProcessSubscribeStreamConnect(on);
}

int CCamCoreProcessorBase::ProcessSubscribeDetect() {
    unsigned on = 0;
    if (!SwitchByte(m_recvPacket, &on)) {
        return RefuseRequest("motion events");
    }
    return OnProcessSubscribeDetect(on);
}

int CCamCoreProcessorBase::ProcessPtzControl(unsigned int* receiveNext) {
    PayloadReader in(m_recvPacket.Data(), m_recvPacket.m_dwDataLen);
    REQUEST_PTZ_CONTROL r;
    int32_t stream = -1;
    if (!in.Read(&stream) || !in.Read(&r.move) || !in.Read(&r.zoom)) {
        return RefuseRequest("PTZ");
    }
    r.stream = utils::StreamId(stream);
    return OnProcessPtzControl(&r, receiveNext);
}

int CCamCoreProcessorBase::ProcessSendEvent() {
    PayloadReader in(m_recvPacket.Data(), m_recvPacket.m_dwDataLen);
    int64_t subsystem = 0, source = 0, timestamp = 0;
    uint32_t id = 0, count = 0;
    in.Read(&subsystem);
    in.Read(&source);
    in.Read(&id);
    in.Read(&timestamp);
    in.Read(&count);
    // Items must lie inside the payload, with the data length behind them:
    // a count the payload cannot hold is refused before anything is built.
    const uint32_t left = in.Left();
    if (left < 4 || count > (left - 4) / 12) {
        return RefuseRequest("event");
    }
    struct Item {
        uint32_t command = 0, stream = 0, duration = 0;
    };
    std::vector<Item> items(count);
    for (Item& it : items) {
        in.Read(&it.command);
        in.Read(&it.stream);
        in.Read(&it.duration);
    }
    uint32_t dataLength = 0;
    if (!in.Read(&dataLength) || dataLength > in.Left()) {
        return RefuseRequest("event");
    }
    Json::Value base(Json::objectValue);
    base["subsystem"] = Json::Int64(subsystem);
    base["source"] = Json::Int64(source);
    base["id"] = id;
    base["timestamp"] = Json::Int64(timestamp);
    if (items.empty()) {
        base["command"] = 0;
        base["duration"] = 0;
        return OnProcessSendEvent("cloud.common", utils::StreamId(), base);
    }
    for (const Item& it : items) {
        Json::Value v = base;
        v["command"] = it.command;
        v["duration"] = it.duration;
        if (!OnProcessSendEvent("cloud.common", utils::StreamId(static_cast<int>(it.stream)), v)) return 0;
    }
    return 1;
}

int CCamCoreProcessorBase::ProcessPushToTalk() {
    const uint32_t n = m_recvPacket.m_dwDataLen;
    PayloadReader in(m_recvPacket.Data(), n);
    REQUEST_PUSH_TO_TALK r;
    CS_LOG(Debug) << "Packet size: " << n;
    in.Read(&r.stream);
    in.Read(&r.soundSize);
    CS_LOG(Debug) << "Sound size: " << r.soundSize;
    if (r.soundSize <= in.Left()) {
        r.sound = in.Here();
        in.Skip(r.soundSize);
    } else {
        r.soundSize = 0;
    }
    if (!in.Read(&r.reserved) || !in.Read(&r.sampleRate) || !in.Read(&r.channels)) {
        return RefuseRequest("push-to-talk");
    }
    if (!in.Read(&r.frameSize)) {
        r.frameSize = 0;
        r.codec = "pcm";
    } else {
        const uint8_t* start = in.Here();
        const void* nul = std::memchr(start, 0, in.Left());
        if (!nul) {
            return RefuseRequest("push-to-talk");
        }
        r.codec.assign(reinterpret_cast<const char*>(start), static_cast<const uint8_t*>(nul) - start);
        if (r.codec != "pcm" && r.codec != "opus") {
            return RefuseRequest("push-to-talk");
        }
    }
    CS_LOG(Debug) << "ProcessSubscribePushToTalk: codec:" << r.codec << " sampleRate=" << r.sampleRate
                  << " channels=" << r.channels << " frameSize=" << r.frameSize;
    const int result = OnProcessPushToTalk(&r);
    if (r.ownsSound) delete[] r.sound;
    return result;
}

int CCamCoreProcessorBase::ProcessJsonCommand() {
    const uint32_t n = m_recvPacket.m_dwDataLen < kMaxJsonCommand ? m_recvPacket.m_dwDataLen : kMaxJsonCommand;
    const void* nul = std::memchr(m_recvPacket.Data(), 0, n);
    if (!nul) {
        return RefuseRequest("JSON command");
    }
    const std::string text(reinterpret_cast<const char*>(m_recvPacket.Data()));
    return OnProcessJsonCommand(text.c_str());
}

namespace {

template <class R>
bool ReadRange(PayloadReader& in, R* r) {
    in.Read(&r->stream);
    r->stream = CameraOf(r->stream);
    in.Read(&r->begin);
    return in.Read(&r->end);
}

}  // namespace

int CCamCoreProcessorBase::ProcessArchiveBrowse() {
    PayloadReader in(m_recvPacket.Data(), m_recvPacket.m_dwDataLen);
    REQUEST_ARCHIVE_BROWSE r;
    if (!ReadRange(in, &r)) {
        return RefuseRequest("records list");
    }
    in.Read(&r.quality);
    return OnProcessArchiveBrowse(&r);
}

int CCamCoreProcessorBase::ProcessArchiveBrowseDays() {
    PayloadReader in(m_recvPacket.Data(), m_recvPacket.m_dwDataLen);
    REQUEST_ARCHIVE_BROWSE r;
    if (!ReadRange(in, &r)) {
        return RefuseRequest("recorded days");
    }
    return OnProcessArchiveBrowseDays(&r);
}

int CCamCoreProcessorBase::ProcessArchiveQueryRecordInfo() {
    PayloadReader in(m_recvPacket.Data(), m_recvPacket.m_dwDataLen);
    ARCHIVE_RECORD_ID r;
    in.Read(&r.stream);
    r.stream = CameraOf(r.stream);
    in.Read(&r.reserved1);
    in.Read(&r.reserved2);
    if (!in.Read(&r.time)) {
        return RefuseRequest("record information");
    }
    if (in.Read(&r.quality)) r.qualityPresent = 1;
    return OnProcessArchiveQueryRecordInfo(&r);
}

int CCamCoreProcessorBase::ProcessArchiveQueryStat() {
    PayloadReader in(m_recvPacket.Data(), m_recvPacket.m_dwDataLen);
    REQUEST_VIDEO_ARCHIVE_STAT r;
    if (!ReadRange(in, &r)) {
        return RefuseRequest("archive statistics");
    }
    in.Read(&r.quality);
    return OnProcessArchiveQueryStat(&r);
}

int CCamCoreProcessorBase::ProcessArchiveSearchZone() {
    PayloadReader in(m_recvPacket.Data(), m_recvPacket.m_dwDataLen);
    REQUEST_ARCHIVE_SEARCH_ZONE r;
    in.Read(&r.stream);
    r.stream = CameraOf(r.stream);
    for (uint8_t& z : r.zone) in.Read(&z);
    in.Read(&r.begin);
    if (!in.Read(&r.end)) {
        return RefuseRequest("motion search");
    }
    in.Read(&r.quality);
    return OnProcessArchiveSearchZone(&r);
}

int CCamCoreProcessorBase::ProcessArchivePlayRecord2() {
    REQUEST_ARCHIVE_PLAY r;
    if (!CCamCorePacketParser::ArchivePlayRecord(m_recvPacket.Data(), m_recvPacket.m_dwDataLen, &r)) {
        return RefuseRequest("playback");
    }
    if (r.videoCodec == 3) {
        FixWidth(&r.requestWidth, "CCamCoreProcessorBase::ProcessArchivePlayRecord2: correct width = ");
        FixWidth(&r.requestHeight, "CCamCoreProcessorBase::ProcessArchivePlayRecord2: correct height = ");
    }
    return OnProcessArchivePlayRecord2(&r);
}

bool CCamCorePacketParser::ArchivePlayRecord(const uint8_t* payload, uint32_t length, REQUEST_ARCHIVE_PLAY* r) {
    *r = REQUEST_ARCHIVE_PLAY();
    PayloadReader in(payload, length);
    uint32_t stream = 0;
    if (in.Read(&stream)) r->stream = utils::RequestedCameraStream(static_cast<int>(stream));
    in.Read(&r->ignored1);
    in.Read(&r->ignored2);
    in.Read(&r->startTime);
    in.Read(&r->requestWidth);
    in.Read(&r->requestHeight);
    if (!in.Read(&r->videoCodec) || !in.Read(&r->videoBitrate)) {
        CS_LOG(Debug) << "CCamCorePacketParser::ArchivePlayRecord: Error process!";
        return false;
    }
    CS_LOG(Debug) << "CCamCorePacketParser::ArchivePlayRecord: requestWidth = " << r->requestWidth
                  << ", requestHeight = " << r->requestHeight;
    if (!in.Read(&r->uploadFps)) r->uploadFps = 0;
    r->audioCodec = 0;
    r->audioBitrate = 12200;
    r->audioSampleRate = 8000;
    if (in.Read(&r->audioCodec)) {
        if (!in.Read(&r->audioBitrate) || !in.Read(&r->audioSampleRate)) {
            CS_LOG(Debug) << "CCamCorePacketParser::ArchivePlayRecord: Error process audio params!";
            return false;
        }
    }
    if (!in.Read(&r->fps)) r->fps = 0;
    if (!in.Read(&r->Transcode)) r->Transcode = 1;
    if (!in.Read(&r->speedCode)) r->speedCode = 0;
    if (in.Left() >= 3) {
        in.Read(&r->X1);
        in.Read(&r->Y1);
        in.Read(&r->X2);
    } else {
        r->X1 = 0;
        r->Y1 = 0;
        r->X2 = 100;
    }
    uint32_t quality = 0;
    if (in.Read(&quality)) r->requestQuality = quality;
    CS_LOG(Debug) << "CCamCorePacketParser::ArchivePlayRecord: requestQuality = "
                  << (r->requestQuality ? int64_t(*r->requestQuality) : int64_t(-1));
    CS_LOG(Debug) << "CCamCorePacketParser::ArchivePlayRecord: X1 = " << int(r->X1) << ", Y1 = " << int(r->Y1)
                  << ", X2 = " << int(r->X2) << ", Transcode = " << r->Transcode;
    return true;
}

bool CCamCoreErrorPack::PackErrorValue(unsigned command, unsigned error, CProxyDataPacket* packet) {
    packet->SetCommand(CCamCoreProcessorBase::kError);
    packet->m_dwDataLen = 0;
    uint8_t b[4];
    proxy_client::WriteU32(b, command);
    packet->Append(b, 4);
    proxy_client::WriteU32(b, error);
    if (!packet->Append(b, 4)) {
        CS_LOG(Debug) << "CCamCoreErrorPack::PackErrorValue: pack failed!";
        return false;
    }
    packet->StoreLength();
    return true;
}
