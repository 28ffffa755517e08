// The protocol processor of a logged-in cloud data connection: receives
// length-prefixed packets (8-byte header, payload at most 4 MiB), decodes each
// request into its record and calls one virtual handler per command. The
// defaults here refuse every command through OnProcessCommandNotImplemented.
// It owns the sending on its connection: one packet in flight at a time.
//
// Everything runs on the network kernel's I/O thread. A handler's 0 result
// closes the connection.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>
#include <NetworkKernel/DataPacket.h>
#include <proxy_client/PacketProcessorBase.h>
#include <proxy_client/ProxyControl.h>

#include "cloud_session/nk_conn_data_source.h"
#include "cloud_session/request_records.h"
#include "utils/log_limit.h"

class CCamCoreProcessorBase : public CProxyClientProcessorPacketBase,
                              public CPacketRecieverDirectCallback,
                              public cc_nk_utils::NkSendTarget {
public:
    enum Command : uint32_t {
        kVideo = 1,
        kStatus = 2,
        kLogin = 3,
        kViewport = 4,
        kPing = 6,
        kResolution = 9,
        kMotionInfo = 11,
        kArchiveBrowse = 31,
        kArchivePlay = 32,
        kArchiveStop = 33,
        kArchiveDays = 36,
        kArchiveRecordInfo = 37,
        kArchivePlay2 = 38,
        kArchiveStat = 39,
        kCameraNames = 40,
        kArchiveSearchZone = 45,
        kServerInfo = 50,
        kStreamsInfo = 51,
        kSubscribeStreamInfo = 52,
        kSubscribeStreamConnect = 53,
        kSubscribeDetect = 54,
        kPtz = 60,
        kSendEvent = 70,
        kConnectStatus = 71,
        kPushToTalk = 81,
        kVideo99 = 99,
        kError = 200,
        kJsonCommand = 1001,
    };
    static const uint32_t kMaxPayload = 4194304;
    static const uint32_t kMaxJsonCommand = 16384;

    CCamCoreProcessorBase();
    ~CCamCoreProcessorBase() override;

    int OnCreate(CProxyClientProcessor* owner) override;
    void OnDestroy() override;
    int OnConnected(CConnectionData* conn, unsigned int* startReceive) override;
    void OnClosed() override;
    int RecvDataPacket() override;
    int CheckRecvComplete(unsigned char* data, unsigned int length, unsigned int* complete) override;
    int OnProcessDataPacket(unsigned int* receiveNext) override;
    int OnProcessUserOperation(unsigned int id, void* data) override;
    int OnAllSendComplete() override { return 1; }
    void OnGetDataBlockLength(unsigned char* header, unsigned int& length) override;

    virtual int OnProcessGetServerInfo() { return NotImplemented(); }
    virtual int OnProcessStreamsInfo() { return NotImplemented(); }
    virtual int OnProcessStatus() { return NotImplemented(); }
    virtual int OnProcessCameraNames() { return NotImplemented(); }
    virtual int OnProcessResolutionChange(unsigned, unsigned) { return NotImplemented(); }
    virtual int OnProcessRequestVideoEx(REQUEST_VIDEO_EX*) { return NotImplemented(); }
    virtual int OnProcessViewportChange(unsigned char, unsigned char, unsigned char) { return NotImplemented(); }
    virtual int OnProcessMotionDetectInfo(unsigned) { return NotImplemented(); }
    virtual int OnProcessArchivePacket(unsigned int* receiveNext);
    virtual int OnProcessArchiveBrowse(REQUEST_ARCHIVE_BROWSE*) { return NotImplemented(); }
    virtual int OnProcessArchivePlayRecord2(REQUEST_ARCHIVE_PLAY*) { return NotImplemented(); }
    virtual int OnProcessArchiveStopRecord() { return NotImplemented(); }
    virtual int OnProcessArchiveBrowseDays(REQUEST_ARCHIVE_BROWSE*) { return NotImplemented(); }
    virtual int OnProcessArchiveQueryRecordInfo(ARCHIVE_RECORD_ID*) { return NotImplemented(); }
    virtual int OnProcessArchiveQueryStat(REQUEST_VIDEO_ARCHIVE_STAT*) { return NotImplemented(); }
    virtual int OnProcessArchiveSearchZone(REQUEST_ARCHIVE_SEARCH_ZONE*) { return NotImplemented(); }
    virtual int OnProcessPtzControl(REQUEST_PTZ_CONTROL*, unsigned int*) { return NotImplemented(); }
    virtual int OnProcessSendEvent(const std::string&, const utils::StreamId&, const Json::Value&) {
        return NotImplemented();
    }
    virtual int OnProcessCommandNotImplemented(unsigned command);
    virtual int OnProcessKoravelConnectStatus() { return NotImplemented(); }
    virtual int OnProcessSubscribeStreamInfo(unsigned) { return NotImplemented(); }
    virtual int OnProcessSubscribeStreamConnect(unsigned) { return NotImplemented(); }
    virtual int OnProcessSubscribeDetect(unsigned) { return NotImplemented(); }
    virtual int OnProcessPushToTalk(REQUEST_PUSH_TO_TALK*) { return NotImplemented(); }
    virtual int OnProcessJsonCommand(const char*) { return NotImplemented(); }

    // Sends the send packet, or another packet (a frame, a player packet).
    bool SendRequest() override;
    bool SendRequest(CProxyDataPacket* packet);
    // Sends a packet whose length is stored already, without writing to it
    // (a frame packet that other connections send too).
    bool SendPacked(const CProxyDataPacket& packet);

    // The registry's target: a queued packet goes out as the send packet.
    CConnectionData* GetConnectionData() override { return m_lpConnection; }
    CProxyDataPacket& GetSendPacket() override { return m_sendPacket; }

    // Parsers: decode the receive packet and call the handler.
    // A request that does not parse: says which (`what`: "live video") and
    // gives 0, which closes the viewer's connection.
    int RefuseRequest(const char* what) const;
    int ProcessRequestVideoEx();
    int ProcessResolutionChange();
    int ProcessViewportChange();
    int ProcessMotionDetectInfo();
    int ProcessPtzControl(unsigned int* receiveNext);
    int ProcessSendEvent();
    int ProcessSubscribeStreamInfo();
    int ProcessSubscribeStreamConnect();
    int ProcessSubscribeDetect();
    int ProcessPushToTalk();
    int ProcessJsonCommand();
    int ProcessArchiveBrowse();
    int ProcessArchivePlayRecord2();
    int ProcessArchiveBrowseDays();
    int ProcessArchiveQueryRecordInfo();
    int ProcessArchiveQueryStat();
    int ProcessArchiveSearchZone();

    uint32_t LiveFrameFlags() const { return m_liveFrameFlags; }
    CProxyDataPacket& SendPacket() { return m_sendPacket; }
    CProxyDataPacket& RecvPacket() { return m_recvPacket; }

protected:
    int NotImplemented() { return OnProcessCommandNotImplemented(m_recvPacket.Command()); }
    // Starts a reply in the send packet.
    void BeginReply(uint32_t command);

    CProxyDataPacket m_sendPacket;
    uint32_t m_liveFrameFlags;
    CPacketRecieverDirect m_receiver;
    CProxyDataPacket m_recvPacket;
    // Commands the peer sends that this side does not serve, per connection.
    utils::LogLimit m_unknownCommands;
    utils::LogLimit m_unservedCommands;
};

// The error reply (command 200): {u32 command, u32 error}.
class CCamCoreErrorPack {
public:
    static const uint32_t kNotImplemented = 3;
    static bool PackErrorValue(unsigned command, unsigned error, CProxyDataPacket* packet);
};
