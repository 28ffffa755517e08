#include "proxy_server/ProxyData.h"

#include <string>

#include "proxy_server/ProxyConnect.h"
#include "proxy_server/ProxyServer.h"
#include "proxy_server/WaitingMaps.h"
#include "ps_log.h"
#include "utils/hex_dump.h"

namespace {

void GiveBackLent(CNetworkKernel* kernel, unsigned char*& lent) {
    if (lent) kernel->GiveBackBuffer(lent);
    lent = nullptr;
}

}  // namespace

// ------------------------------------------------------------ client side

bool CProxyProcessorClientDataBase::Activate(CProxyProcessorServerData* server) {
    m_pairedServer = server;
    m_clientId = 0;
    if (!CProxyConnections::AddClientData(this, m_clientId)) return false;
    return ActivateClientConnection();
}

void CProxyProcessorClientData::PrepareClientConnection() {
    m_closed = false;
    m_splice = true;
    m_lend = true;
    m_lent = nullptr;
}

bool CProxyProcessorClientData::ActivateClientConnection() {
    m_closed = false;
    return m_connectProcessor->ActivateClientConnection();
}

bool CProxyProcessorClientData::RecvData() {
    // The chunk before is out (or the pair is over): its buffer goes back.
    GiveBackLent(m_connectProcessor->Kernel(), m_lent);
    if (!m_closed && m_splice && m_pairedServer) {
        const int r = m_pairedServer->SpliceFromClient(m_connectProcessor->Connection());
        if (r > 0) return true;
        if (r == 0) {
            PS_LOG(Debug) << "CProxyProcessorClientData::RecvData(): Recv error!";
            return false;
        }
        m_splice = false;
    }
    const int r = m_closed ? 0 : m_connectProcessor->Receive(m_lend);
    if (r <= 0) {
        PS_LOG(Debug) << "CProxyProcessorClientData::RecvData(): Recv error!";
        return false;
    }
    return true;
}

int CProxyProcessorClientData::SpliceFromServer(CConnectionData* server) {
    if (m_closed) return 0;
    return m_connectProcessor->Kernel()->SpliceData(server, m_connectProcessor->Connection(),
                                                    CProxyServerConnectProcessor::kBufferSize);
}

bool CProxyProcessorClientData::SendData(unsigned char* data, unsigned int length) {
    if (m_closed || !m_connectProcessor->Kernel()->SendData(m_connectProcessor->Connection(), data, length)) {
        PS_LOG(Debug) << "CProxyProcessorClientData::SendData: Send error!";
        return false;
    }
    return true;
}

int CProxyProcessorClientData::NKOnRecvOperationComplete(CConnectionData*, unsigned char* data, unsigned int length) {
    if (m_lend) m_lent = data;
    if (!m_pairedServer) {
        PS_LOG(Debug) << "CProxyProcessorClientData::NKOnRecvOperationComplete: Server data processor closed!";
        return 0;
    }
    if (!m_pairedServer->ForwardFromClient(data, length)) {
        PS_LOG(Debug) << "CProxyProcessorClientData::NKOnRecvOperationComplete: Send error!";
        return 0;
    }
    return 1;
}

int CProxyProcessorClientData::NKOnSendOperationComplete(CConnectionData*) {
    // The first completion is that of the client's 200: it starts the
    // server-to-client direction.
    if (!m_pairedServer) {
        PS_LOG(Debug) << "CProxyProcessorClientData::NKOnSendOperationComplete: Server data processor closed!";
        return 0;
    }
    return m_pairedServer->RecvData() ? 1 : 0;
}

void CProxyProcessorClientData::NKOnClosingConnection(CConnectionData*) {
    m_closed = true;
    CloseConnection();
}

void CProxyProcessorClientData::CloseConnection() {
    if (!m_closed) {
        m_closed = true;
        m_connectProcessor->CloseConnection();
    }
    GiveBackLent(m_connectProcessor->Kernel(), m_lent);
    CProxyConnections::CloseClientData(this);
    // A pair closed from the registry's side may still have us.
    if (m_pairedServer && !m_pairedServer->Closed()) m_pairedServer->CloseConnection();
    m_pairedServer = nullptr;
}

void CProxyProcessorClientData::FreeReservedServerDataConnection() {
    CProxyProcessorServerControl* control = CProxyConnections::GetServerControl(m_connectProcessor->GetUIN());
    if (!control) {
        PS_LOG(Debug) << "CProxyProcessorClientData::FreeReservedServerDataConnection: contol connection disconnected!";
        return;
    }
    control->Pool().FreeReservedServerDataConnection(m_connectProcessor->GetConnectionId());
}

// ------------------------------------------------------------ server side

void CProxyProcessorServerData::Init(CProxyServerConnectProcessor* owner) {
    m_connectProcessor = owner;
    m_closed = true;
}

void CProxyProcessorServerData::Reset() {
    m_pairedClient = nullptr;
    m_lend = true;
    m_lent = nullptr;
    m_spliceHeld = false;
    m_splice = true;
    m_activated = false;
    m_headersSent = false;
    m_ready = false;
    m_sending = Sending::kNone;
    m_held = nullptr;
    m_heldLength = 0;
}

void CProxyProcessorServerData::AssignConnection(unsigned id, CProxyProcessorServerControl* control) {
    Reset();
    m_reservedId = id;
    m_dataId = 0;
    m_closed = false;
    m_uin = control->Uin();
    // The login processor sends the 200 next; its completion comes here.
    m_sending = Sending::kReply;
}

bool CProxyProcessorServerData::Activate(CProxyProcessorClientDataBase* client) {
    m_pairedClient = client;
    if (!CProxyConnections::AddServerData(this, m_dataId)) {
        PS_LOG(Error) << "the relay: a data connection of the server of account " << m_uin
                      << " could not be registered; the viewer's connection is closed";
        m_pairedClient = nullptr;
        return false;
    }
    m_activated = true;
    // Without its first receive nobody reads the client again: the pair
    // would hang, both connections open, until a peer gave up. The caller
    // closes both.
    if (!client->RecvData()) {
        PS_LOG(Debug) << "CProxyProcessorServerData::Activate: the client's first receive failed!";
        return false;
    }
    return true;
}

CConnectionData* CProxyProcessorServerData::Connection() const { return m_connectProcessor->Connection(); }

bool CProxyProcessorServerData::RecvData() {
    GiveBackLent(m_connectProcessor->Kernel(), m_lent);
    if (!m_closed && m_splice && m_pairedClient) {
        const int r = m_pairedClient->SpliceFromServer(Connection());
        if (r > 0) return true;
        if (r == 0) {
            PS_LOG(Debug) << "CProxyProcessorServerData::RecvData(): Recv error";
            return false;
        }
        m_splice = false;
    }
    const int r = m_closed ? 0 : m_connectProcessor->Receive(m_lend);
    if (r <= 0) {
        PS_LOG(Debug) << "CProxyProcessorServerData::RecvData(): Recv error";
        return false;
    }
    return true;
}

bool CProxyProcessorServerData::Send(unsigned char* data, unsigned int length, Sending kind) {
    if (m_closed || !m_connectProcessor->Kernel()->SendData(m_connectProcessor->Connection(), data, length)) {
        PS_LOG(Debug) << "CProxyProcessorServerData::SendData: Send error!";
        return false;
    }
    m_sending = kind;
    return true;
}

bool CProxyProcessorServerData::SendPoolPacket(const unsigned char* data, unsigned int length) {
    if (m_activated || m_sending != Sending::kNone) return false;
    m_poolPacket.assign(data, data + length);
    return Send(m_poolPacket.data(), length, Sending::kPool);
}

bool CProxyProcessorServerData::ForwardFromClient(unsigned char* data, unsigned int length) {
    if (m_sending != Sending::kNone) {
        m_held = data;
        m_heldLength = length;
        return true;
    }
    return Send(data, length, Sending::kRelay);
}

int CProxyProcessorServerData::SpliceFromClient(CConnectionData* client) {
    if (m_closed) return 0;
    if (m_sending != Sending::kNone) {
        m_spliceHeld = true;
        return 1;
    }
    const int r = m_connectProcessor->Kernel()->SpliceData(client, Connection(), CProxyServerConnectProcessor::kBufferSize);
    if (r > 0) m_sending = Sending::kRelay;
    return r;
}

void CProxyProcessorServerData::BecomeReady() {
    m_ready = true;
    if (!m_activated) m_connectProcessor->PairWaitingClient(m_reservedId);
}

int CProxyProcessorServerData::NKOnSendOperationComplete(CConnectionData*) {
    const Sending was = m_sending;
    m_sending = Sending::kNone;
    if (!m_headersSent) {
        // The first send on a server data connection is the relay's 200.
        m_headersSent = true;
        CProxyProcessorServerControl* control = CProxyConnections::GetServerControl(m_uin);
        if (!control || !control->Pool().OnHTTPHeadersSent(m_reservedId)) BecomeReady();
    } else if (!m_ready && was == Sending::kPool) {
        // The placeholder login is out.
        BecomeReady();
    }
    if (m_closed) return 1;
    if (m_held && m_sending == Sending::kNone) {
        unsigned char* held = m_held;
        m_held = nullptr;
        return Send(held, m_heldLength, Sending::kRelay) ? 1 : 0;
    }
    if (m_spliceHeld && m_sending == Sending::kNone) {
        m_spliceHeld = false;
        return m_pairedClient && m_pairedClient->RecvData() ? 1 : 0;
    }
    if (was == Sending::kRelay && m_activated && m_pairedClient) return m_pairedClient->RecvData() ? 1 : 0;
    return 1;
}

int CProxyProcessorServerData::NKOnRecvOperationComplete(CConnectionData*, unsigned char* data, unsigned int length) {
    if (m_lend) m_lent = data;
    if (!m_pairedClient) {
        PS_LOG(Trace) << "CProxyProcessorServerData: Received something before attaching to a client\n"
                      << utils::HexDump::ToString(data, length, 16);
        return 1;
    }
    if (!m_pairedClient->SendData(data, length)) {
        PS_LOG(Debug) << "CProxyProcessorServerData::NKOnRecvOperationComplete: Send error!";
        return 0;
    }
    return 1;
}

void CProxyProcessorServerData::NKOnClosingConnection(CConnectionData*) {
    m_closed = true;
    CloseConnection();
}

void CProxyProcessorServerData::CloseConnection() {
    const bool first = !m_closed;
    if (first) {
        m_closed = true;
        m_connectProcessor->CloseConnection();
    }
    if (m_reservedId) {
        const unsigned id = m_reservedId;
        m_reservedId = 0;
        if (CProxyProcessorServerControl* control = CProxyConnections::GetServerControl(m_uin))
            control->Pool().OnCloseServerData(id);
    }
    CProxyConnections::CloseServerData(this);
    if (m_pairedClient) {
        CProxyProcessorClientDataBase* client = m_pairedClient;
        m_pairedClient = nullptr;
        client->ForgetServer();
        client->CloseConnection();
    }
    m_activated = false;
    m_headersSent = false;
    m_held = nullptr;
    m_spliceHeld = false;
    GiveBackLent(m_connectProcessor->Kernel(), m_lent);
}
