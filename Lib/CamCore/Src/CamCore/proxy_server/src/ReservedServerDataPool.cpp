#include "proxy_server/ReservedServerDataPool.h"

#include <iomanip>
#include <sstream>
#include <vector>

#include <json/value.h>

#include "proxy_server/ProxyConnect.h"
#include "proxy_server/ProxyServer.h"
#include "ps_log.h"

using proxy_client::WriteU32;

namespace {
constexpr uint32_t kPlaceholderLoginCommand = 3;
constexpr uint32_t kKeepAliveCommand = 6;
}  // namespace

unsigned CProxyConnectionId::m_dwCurConnectionId = 0;

unsigned CProxyConnectionId::Next() {
    m_dwCurConnectionId = m_dwCurConnectionId == 0xFFFFFFFFu ? 1 : m_dwCurConnectionId + 1;
    return m_dwCurConnectionId;
}

Internal::RESERVED_CONNECTION::RESERVED_CONNECTION(bool onDemand)
    : m_createdMs(ProxyNowMs()), m_onDemand(onDemand), m_id(CProxyConnectionId::Next()) {
    m_packet.Create(CProxyDataPacket::kHeaderSize, 512, 1);
}

bool Internal::RESERVED_CONNECTION::login(const std::string& user, const std::string& password) {
    PS_LOG(Trace) << "Login @ " << m_id;
    m_packet.m_dwDataLen = 0;
    m_packet.SetCommand(kPlaceholderLoginCommand);
    if (!m_packet.Append(user.c_str(), static_cast<uint32_t>(user.size() + 1)) ||
        !m_packet.Append(password.c_str(), static_cast<uint32_t>(password.size() + 1)))
        return false;
    m_packet.StoreLength();
    return m_serverData &&
           m_serverData->SendPoolPacket(m_packet.Header(), CProxyDataPacket::kHeaderSize + m_packet.m_dwDataLen);
}

long long CReservedServerDataPool::Uin() const { return m_control ? m_control->Uin() : 0; }

void CReservedServerDataPool::Reset(CProxyProcessorServerControl* control, unsigned target) {
    m_control = control;
    m_closing = false;
    m_targetSize = target;
    m_failedAttempts = 0;
}

bool CReservedServerDataPool::AtUnarrivedLimit() const {
    size_t unarrived = 0;
    for (auto& e : m_connections) unarrived += e.second->m_serverData == nullptr;
    return unarrived >= m_targetSize + kMaxUnarrivedAboveTarget;
}

unsigned CReservedServerDataPool::CreateNewConnection(bool onDemand) {
    // A server that does not answer its requests gets no more of them than
    // this: further clients are refused instead of piling requests up.
    if (AtUnarrivedLimit()) {
        PS_LOG(Warning) << "the relay: the server of account " << Uin() << " has not made "
                        << m_targetSize + kMaxUnarrivedAboveTarget
                        << " data connections it was asked for; no more are asked for until they come";
        return 0;
    }
    Entry entry = std::make_shared<Internal::RESERVED_CONNECTION>(onDemand);
    PS_LOG(Trace) << "### Requesting a new connection for " << Uin() << " @ " << entry->m_id;
    if (!m_control->RequestNewConnection(entry->m_id, 1)) return 0;
    m_connections[entry->m_id] = entry;
    return entry->m_id;
}

bool CReservedServerDataPool::UpdateConnectionPool() {
    if (m_closing) {
        PS_LOG(Debug) << "CReservedServerDataPool::UpdateConnectionPool: DataPool is closing";
        return true;
    }
    unsigned free = 0;
    for (auto& e : m_connections)
        if (e.second->m_state == 0) ++free;
    if (free >= m_targetSize) return true;
    PS_LOG(Trace) << "### Updating DATA pool for " << Uin();
    const unsigned missing = m_targetSize - free;
    for (unsigned i = 0; i < missing; ++i) {
        if (CreateNewConnection(false) == 0) {
            PS_LOG(Debug) << "CReservedServerDataPool::UpdateConnectionPool: Requesting " << missing
                          << " reserved connections FAILED at " << i;
            return false;
        }
    }
    PS_LOG(Debug) << "CReservedServerDataPool::UpdateConnectionPool: Successfully requested " << missing
                  << " reserved connections";
    return true;
}

bool CReservedServerDataPool::IsExpectedConnection(unsigned id) const {
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return false;
    if (it->second->m_serverData) {
        PS_LOG(Warning) << "the relay: the server of account " << Uin() << " made data connection " << id
                        << " twice; the second is refused";
        return false;
    }
    return true;
}

bool CReservedServerDataPool::OnServerDataConnection(unsigned id, CProxyProcessorServerData* data) {
    if (!IsExpectedConnection(id)) return false;
    Entry& e = m_connections[id];
    e->m_connectedMs = ProxyNowMs();
    e->m_serverData = data;
    m_failedAttempts = 0;
    return true;
}

bool CReservedServerDataPool::OnHTTPHeadersSent(unsigned id) {
    auto it = m_connections.find(id);
    if (it == m_connections.end() || it->second->m_onDemand) return false;
    Entry e = it->second;
    const ProxyRelayOptions& o = m_control->Owner()->Server()->Options();
    return e->login(o.placeholderLogin, o.placeholderPassword);
}

unsigned CReservedServerDataPool::ReserveFreeServerDataConnection() {
    if (m_closing) {
        PS_LOG(Debug) << "CReservedServerDataPool::ReserveFreeServerDataConnection: DataPool is closing";
        return 0;
    }
    if (m_targetSize == 0) {
        const unsigned id = CreateNewConnection(true);
        if (id == 0)
            PS_LOG(Debug)
                << "CReservedServerDataPool::ReserveFreeServerDataConnection: Requesting new connection FAILED";
        return id;
    }
    Entry candidate;
    for (auto& e : m_connections) {
        if (e.second->m_state != 0) continue;
        candidate = e.second;
        if (candidate->m_serverData) break;
    }
    if (!candidate) {
        PS_LOG(Warning) << "the relay: a viewer of account " << Uin()
                        << " waits: its server has no free data connection yet";
        return 0;
    }
    if (!candidate->m_serverData && AtUnarrivedLimit()) {
        PS_LOG(Debug) << "CReservedServerDataPool::ReserveFreeServerDataConnection: UIN = " << Uin()
                      << " has answered none of its last requests yet: the client waits";
        return 0;
    }
    candidate->m_state = 1;
    if (!UpdateConnectionPool())
        PS_LOG(Debug) << "CReservedServerDataPool::ReserveFreeServerDataConnection:Couldn't update connection list";
    PS_LOG(Trace) << "(AFTER) Reserving a connection for " << Uin() << ". ID used: " << candidate->m_id
                  << " (ready: " << (candidate->m_serverData ? 1 : 0) << ")";
    return candidate->m_id;
}

void CReservedServerDataPool::FreeReservedServerDataConnection(unsigned id) {
    auto it = m_connections.find(id);
    if (it == m_connections.end()) {
        PS_LOG(Debug) << "CReservedServerDataPool::FreeReservedServerDataConnection: DATA-connection with ID " << Uin()
                      << ":" << id << " not found. This is most likely caused by camcore dropping before the client's "
                      << "timeout.";
        return;
    }
    Entry e = it->second;
    if (e->m_serverData) {
        PS_LOG(Debug) << "CReservedServerDataPool::FreeReservedServerDataConnection: Free already established "
                         "connection, unexpected state!";
        e->m_serverData->CloseConnection();
    }
    m_connections.erase(id);
}

bool CReservedServerDataPool::GetDataConnectionIfConnected(unsigned id, CProxyProcessorServerData*& data) {
    data = nullptr;
    if (m_closing) {
        PS_LOG(Debug) << "CReservedServerDataPool::GetDataConnectionIfConnected: Pool is closed!";
        return false;
    }
    auto it = m_connections.find(id);
    if (it == m_connections.end()) {
        PS_LOG(Debug) << "CReservedServerDataPool::GetDataConnectionIfConnected:Can't get DATA-connection!";
        return false;
    }
    data = it->second->m_serverData;
    return true;
}

bool CReservedServerDataPool::UseServerDataConnection(unsigned id) {
    if (!m_connections.erase(id)) {
        PS_LOG(Debug) << "CReservedServerDataPool::UseServerDataConnection:Connection doesn't exist!";
        return false;
    }
    if (!UpdateConnectionPool()) {
        PS_LOG(Debug) << "CReservedServerDataPool::UseServerDataConnection:Couldn't update reserved connection list!";
        return false;
    }
    return true;
}

void CReservedServerDataPool::CloseAllConnections() {
    if (m_closing) return;
    PS_LOG(Debug) << "CReservedServerDataPool::CloseAllConnections: begin";
    m_closing = true;
    std::map<unsigned, Entry> all;
    all.swap(m_connections);
    for (auto& e : all)
        if (e.second->m_serverData) e.second->m_serverData->CloseConnection();
    PS_LOG(Debug) << "CReservedServerDataPool::CloseAllConnections: end";
}

void CReservedServerDataPool::OnCloseServerData(unsigned id) {
    if (m_closing) return;
    if (!m_connections.erase(id)) return;
    UpdateConnectionPool();
}

void CReservedServerDataPool::OnCloseClientData(unsigned id) {
    if (m_closing) return;
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    Entry e = it->second;
    m_connections.erase(it);
    if (e->m_serverData) {
        PS_LOG(Debug) << "CReservedServerDataPool::OnCloseClientData: Unexpected state";
        e->m_serverData->CloseConnection();
    }
    UpdateConnectionPool();
}

void CReservedServerDataPool::CheckConnectionTimeout() {
    if (m_connections.empty() || m_closing) return;
    const ProxyRelayOptions& o = m_control->Owner()->Server()->Options();
    const int64_t now = ProxyNowMs();
    bool timedOut = false;
    std::vector<unsigned> ids;
    for (auto& e : m_connections) ids.push_back(e.first);
    for (unsigned id : ids) {
        auto it = m_connections.find(id);
        if (it == m_connections.end()) continue;
        Entry e = it->second;
        if (!e->m_serverData) {
            if (now - std::max(e->m_createdMs, e->m_connectedMs) >= o.reserveWaitMs) {
                ++m_failedAttempts;
                m_connections.erase(it);
                timedOut = true;
            }
            continue;
        }
        if (e->m_onDemand || e->m_serverData->Activated()) continue;
        if (now - std::max(e->m_connectedMs, e->m_lastKeepAliveMs) > o.keepAliveMs) {
            if (e->m_lastKeepAliveMs == 0) {
                e->m_packet.m_dwDataLen = 0;
                e->m_packet.SetCommand(kKeepAliveCommand);
                e->m_packet.StoreLength();
            }
            // A keep-alive that meets another send in flight waits for the
            // next check.
            if (e->m_serverData->SendPoolPacket(e->m_packet.Header(), CProxyDataPacket::kHeaderSize))
                e->m_lastKeepAliveMs = now;
        }
    }
    if (!timedOut) return;
    PS_LOG(Warning) << "the relay: the server of account " << Uin()
                    << " did not make a data connection it was asked for in time (" << m_failedAttempts
                    << " times in succession)";
    if (m_failedAttempts > kFailureReportAbove) {
        Json::Value args(Json::objectValue);
        args["uin"] = Json::Int64(Uin());
        args["fail_count"] = Json::UInt(m_failedAttempts);
        m_control->Owner()->Server()->Session()->SendCommand("data_connection_failures", args);
    }
    UpdateConnectionPool();
}

void CReservedServerDataPool::PrintReservedConnectionList() const {
    const int64_t now = ProxyNowMs();
    if (m_connections.empty()) {
        std::ostringstream line;
        line << "|" << std::setw(38) << Uin() << std::setw(20) << "|";
        PS_LOG(Trace) << line.str();
        return;
    }
    for (auto& e : m_connections) {
        std::ostringstream line;
        line << "| " << std::setw(16) << Uin() << " | " << std::setw(6) << e.first << " | " << std::setw(8)
             << e.second->m_state << " | " << (e.second->m_serverData ? "ready" : " ... ") << " | " << std::setw(8)
             << now - std::max(e.second->m_createdMs, e.second->m_connectedMs) << " |";
        PS_LOG(Trace) << line.str();
    }
}
