#include "proxy_client/PacketProcessorBase.h"

#include <NetworkKernel/ConnectionData.h>

#include "pc_log.h"

int CProxyClientProcessorPacketBase::OnSwitch(CConnectionData* conn) {
    m_bPacketPending = 0;
    m_lpConnection = conn;
    unsigned int start = 0;
    if (!OnConnected(conn, &start)) {
        PC_LOG(Debug) << "CProxyClientProcessorPacketBase::OnSwitch: OnConnected has returned FALSE!";
        return 0;
    }
    return start ? RecvDataPacket() : 1;
}

int CProxyClientProcessorPacketBase::OnRecvOperationComplete(CConnectionData* conn, unsigned char* data,
                                                            unsigned int length) {
    unsigned int complete = 0;
    if (!CheckRecvComplete(data, length, &complete)) {
        PC_LOG(Debug) << "CProxyClientProcessorPacketBase::OnRecvOperationComplete: CheckRecvComplete() has "
                           "returned FALSE!";
        return 0;
    }
    if (!complete) return 1;
    if (IsBusySending(conn)) {
        m_bPacketPending = 1;
        return 1;
    }
    return ProcessDataPacket();
}

int CProxyClientProcessorPacketBase::ProcessDataPacket() {
    unsigned int next = 0;
    if (!OnProcessDataPacket(&next)) {
        PC_LOG(Debug) << "CProxyClientProcessorPacketBase::ProcessDataPacket: OnProcessDataPacket = FALSE. Disconnect!";
        return 0;
    }
    if (next != 1) return 1;
    if (!RecvDataPacket()) {
        PC_LOG(Debug) << "CProxyClientProcessorPacketBase::ProcessDataPacket: RecvDataPacket = FALSE! Disconnect";
        return 0;
    }
    return 1;
}

int CProxyClientProcessorPacketBase::OnSendOperationComplete(CConnectionData* conn) {
    if (m_bPacketPending) {
        m_bPacketPending = 0;
        if (!ProcessDataPacket()) {
            PC_LOG(Debug) << "CProxyClientProcessorPacketBase::OnSendOperationComplete: ProcessDataPacket failed!";
            return 0;
        }
    }
    if (IsBusySending(conn)) return 1;
    if (!OnAllSendComplete()) {
        PC_LOG(Debug) << "CProxyClientProcessorPacketBase::OnSendOperationComplete: OnAllSendComplete = FALSE!";
        return 0;
    }
    return 1;
}

int CProxyClientProcessorPacketBase::OnUserOperationComplete(CConnectionData* conn, unsigned int id, void* data) {
    if (IsBusySending(conn))
        PC_LOG(Debug) << "CProxyClientProcessorPacketBase::OnUserOperationComplete: error! Data sending!";
    if (!OnProcessUserOperation(id, data)) {
        PC_LOG(Debug) << "CProxyClientProcessorPacketBase::OnUserOperationComplete: "
                           "OnProcessorCallbackUserOperation = FALSE!";
        return 0;
    }
    return 1;
}

void CProxyClientProcessorPacketBase::OnClosingConnection(CConnectionData*) {
    m_bPacketPending = 0;
    m_lpConnection = nullptr;
    OnClosed();
}

int CProxyClientProcessorPacketBase::OnProcessUserOperation(unsigned int, void*) {
    PC_LOG(Debug) << "CProxyClientProcessorPacketBase::OnProcessUserOperation: User operation don't processed!";
    return 0;
}
