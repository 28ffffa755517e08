#include "proxy_server/WaitingMaps.h"

#include <vector>

#include "proxy_server/ProxyConnect.h"
#include "proxy_server/ProxyData.h"
#include "proxy_server/ProxyServer.h"
#include "ps_log.h"
#include "utils/log_limit.h"

std::map<unsigned, CProxyProcessorClientDataBase*> CWaitingClientsMap::m_dataMap;
std::map<long long, std::deque<CProxyServerConnectProcessor*>> CWaitingControlMap::m_dataMap;

bool CWaitingClientsMap::AddWaitingClient(unsigned id, CProxyProcessorClientDataBase* client) {
    if (m_dataMap.count(id)) {
        PS_LOG(Warning) << "the relay: a viewer's connection " << id << " is refused: another with that number waits "
                           "already";
        return false;
    }
    client->SetWaitStartTime(ProxyNowMs());
    m_dataMap[id] = client;
    return true;
}

CProxyProcessorClientDataBase* CWaitingClientsMap::GetWaitingClient(unsigned id) {
    auto it = m_dataMap.find(id);
    return it == m_dataMap.end() ? nullptr : it->second;
}

void CWaitingClientsMap::RemoveWaitingClient(unsigned id, CProxyProcessorClientDataBase* client) {
    auto it = m_dataMap.find(id);
    if (it != m_dataMap.end() && (!client || it->second == client)) m_dataMap.erase(it);
}

void CWaitingClientsMap::CheckConnectTimeout(int64_t now, int64_t waitMs) {
    std::vector<CProxyProcessorClientDataBase*> late;
    for (auto it = m_dataMap.begin(); it != m_dataMap.end();) {
        if (now - it->second->WaitStartTime() < waitMs) {
            ++it;
            continue;
        }
        late.push_back(it->second);
        it = m_dataMap.erase(it);
    }
    for (CProxyProcessorClientDataBase* client : late) {
        client->FreeReservedServerDataConnection();
        PS_LOG(Debug) << "CWaitingClientsMap::CheckConnectTimeout: Close connection!";
        client->CloseConnection();
    }
}

bool CWaitingControlMap::AddWaitingClient(long long uin, CProxyServerConnectProcessor* processor, bool again) {
    if (!again) processor->UpdateConnectTickCount();
    m_dataMap[uin].push_back(processor);
    return true;
}

void CWaitingControlMap::OnServerControlConnected(long long uin) {
    auto it = m_dataMap.find(uin);
    if (it == m_dataMap.end()) return;
    std::deque<CProxyServerConnectProcessor*> waiting;
    waiting.swap(it->second);
    m_dataMap.erase(it);
    for (CProxyServerConnectProcessor* p : waiting) p->ContinueRegisterClientConnection();
}

void CWaitingControlMap::RemoveWaitingClient(CProxyServerConnectProcessor* processor) {
    for (auto it = m_dataMap.begin(); it != m_dataMap.end(); ++it) {
        auto& list = it->second;
        for (auto p = list.begin(); p != list.end(); ++p) {
            if (*p != processor) continue;
            list.erase(p);
            if (list.empty()) m_dataMap.erase(it);
            return;
        }
    }
}

void CWaitingControlMap::CheckConnectTimeout(int64_t waitMs) {
    std::vector<std::pair<long long, CProxyServerConnectProcessor*>> late;
    for (auto it = m_dataMap.begin(); it != m_dataMap.end();) {
        auto& list = it->second;
        for (auto p = list.begin(); p != list.end();) {
            if ((*p)->GetConnectTickCountDelta() >= waitMs) {
                late.emplace_back(it->first, *p);
                p = list.erase(p);
            } else {
                ++p;
            }
        }
        it = list.empty() ? m_dataMap.erase(it) : std::next(it);
    }
    // Clients of servers that are away come as often as they like, from
    // ever-new addresses: one line a minute.
    static utils::LogTally lines;
    for (auto& l : late) {
        utils::LogHeld held;
        if (lines.Allow("waiting control", l.second->PeerAddress(), &held))
            PS_LOG(Warning) << "the relay: a viewer of account " << l.first << " from " << l.second->PeerAddress()
                            << " is closed: no server of that account logged in while it waited" << held;
        l.second->DisconnectWaitingClientConnection();
    }
}
