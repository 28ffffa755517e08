// The data connections a camera server has opened in advance at the relay's
// request (command 104), each waiting for a client. One pool per control
// connection; it keeps its target of free entries, hands one to each client
// and asks for a replacement, sends a placeholder login on each arrived
// connection and keep-alives while it idles, and forgets requests that do not
// arrive in time. Kernel thread only; no lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "proxy_client/ProxyControl.h"

class CProxyProcessorServerControl;
class CProxyProcessorServerData;

// Ids under which the relay asks servers for data connections: process-wide,
// from 1, never 0 (after 0xFFFFFFFF comes 1).
class CProxyConnectionId {
public:
    static unsigned Next();
    static unsigned m_dwCurConnectionId;
};

namespace Internal {
struct RESERVED_CONNECTION {
    explicit RESERVED_CONNECTION(bool onDemand);
    // Sends the placeholder login through the arrived connection.
    bool login(const std::string& user, const std::string& password);

    int64_t m_createdMs;  // monotonic
    int64_t m_connectedMs = 0;
    unsigned m_state = 0;  // 0 free, 1 reserved for a client
    bool m_onDemand;
    unsigned m_id;
    CProxyProcessorServerData* m_serverData = nullptr;
    CProxyDataPacket m_packet;
    int64_t m_lastKeepAliveMs = 0;
};
}  // namespace Internal

class CReservedServerDataPool {
public:
    static constexpr unsigned kFailureReportAbove = 16;
    static constexpr unsigned kMaxUnarrivedAboveTarget = 8;

    void Reset(CProxyProcessorServerControl* control, unsigned target);
    unsigned CreateNewConnection(bool onDemand);
    bool UpdateConnectionPool();
    bool IsExpectedConnection(unsigned id) const;
    bool OnServerDataConnection(unsigned id, CProxyProcessorServerData* data);
    // True when the placeholder login went out on the connection.
    bool OnHTTPHeadersSent(unsigned id);
    unsigned ReserveFreeServerDataConnection();
    void FreeReservedServerDataConnection(unsigned id);
    bool GetDataConnectionIfConnected(unsigned id, CProxyProcessorServerData*& data);
    bool UseServerDataConnection(unsigned id);
    void CloseAllConnections();
    void OnCloseServerData(unsigned id);
    void OnCloseClientData(unsigned id);
    void CheckConnectionTimeout();
    void PrintReservedConnectionList() const;

    size_t Size() const { return m_connections.size(); }
    unsigned TargetSize() const { return m_targetSize; }
    unsigned FailedAttempts() const { return m_failedAttempts; }
    bool Closing() const { return m_closing; }
    // Requested connections that have not arrived reach target + 8: no
    // more are asked for until one arrives or times out.
    bool AtUnarrivedLimit() const;

private:
    using Entry = std::shared_ptr<Internal::RESERVED_CONNECTION>;
    long long Uin() const;

    CProxyProcessorServerControl* m_control = nullptr;
    std::map<unsigned, Entry> m_connections;
    bool m_closing = true;
    unsigned m_targetSize = 0;
    unsigned m_failedAttempts = 0;
};
