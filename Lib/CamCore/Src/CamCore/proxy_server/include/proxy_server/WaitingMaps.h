// Relay connections that wait for something, with their time-outs, checked
// on every tick. Classes of static members: one map each per process, used
// on the kernel's I/O thread only.
#pragma once

#include <cstdint>
#include <cstddef>
#include <deque>
#include <map>

class CProxyProcessorClientDataBase;
class CProxyServerConnectProcessor;

// Clients that wait for the server data connection they were given.
class CWaitingClientsMap {
public:
    static bool AddWaitingClient(unsigned id, CProxyProcessorClientDataBase* client);
    static CProxyProcessorClientDataBase* GetWaitingClient(unsigned id);
    // Removes id only while it holds client (null: whatever it holds).
    static void RemoveWaitingClient(unsigned id, CProxyProcessorClientDataBase* client = nullptr);
    // Clients that waited waitMs give their reservation back and are closed.
    static void CheckConnectTimeout(int64_t now, int64_t waitMs);
    static size_t Size() { return m_dataMap.size(); }

private:
    static std::map<unsigned, CProxyProcessorClientDataBase*> m_dataMap;
};

// Client logins that wait, per UIN, for the server's control connection,
// or for room in its data connection pool (the server has as many requests
// unanswered as the pool asks at once). Either way a client waits at most
// the client wait from its first arrival here.
class CWaitingControlMap {
public:
    // again: a resumed client that waits once more keeps its first arrival.
    static bool AddWaitingClient(long long uin, CProxyServerConnectProcessor* processor, bool again = false);
    // Resumes the UIN's clients in their order of arrival: the control
    // connection came, or a requested data connection arrived.
    static void OnServerControlConnected(long long uin);
    static void RemoveWaitingClient(CProxyServerConnectProcessor* processor);
    static void CheckConnectTimeout(int64_t waitMs);
    static size_t Size() { return m_dataMap.size(); }

private:
    static std::map<long long, std::deque<CProxyServerConnectProcessor*>> m_dataMap;
};
