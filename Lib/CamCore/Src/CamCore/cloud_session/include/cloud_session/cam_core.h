// The server's cloud session: the relay client of the cloud link specialised
// for this server. It binds the control connection to the sender registry,
// forwards server information, stream information and connection states to
// the cloud, starts detectors and manual recording for it, keeps the clock
// difference, hands JSON commands to the bus and gives every data
// connection its login processor.
//
// The hooks run on the network kernel's thread (OnStart, OnBeforeStop on the
// caller's); the session's lists are used only there.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <set>
#include <unordered_map>

#include <boost/shared_ptr.hpp>
#include <proxy_client/ProxyClient.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/sbs_id.h>

#include "cloud_session/nk_conn_data_source.h"
#include "cloud_session/session_env.h"

class CProxyClientProcessorControl;
namespace Koravel {
namespace Plugin {
class Manager;
}
}  // namespace Koravel

namespace cloud_session {
// A "camera" argument of a plug-in: a decimal integer in the signed 32-bit
// range, as text or as a JSON integer; absent reads as fallback. Throws
// std::runtime_error naming what is wrong.
int CameraArgument(const Json::Value& args, const char* fallback);
}  // namespace cloud_session

class CCamCore : public CProxyClientBase {
public:
    // Throws std::runtime_error when the bus context cannot be made.
    explicit CCamCore(const cloud_session::SessionEnv& env);
    ~CCamCore() override;

    void SetServerConnectionType(uint32_t type) { m_proxyClientType = type; }
    void SetCamCoreLocalMode() { m_localMode = 1; }
    boost::shared_ptr<cc_nk_utils::ConnDataSource> GetCtlConnDataSource() const { return m_ctlSource; }
    void UnsubscribeFromAll();
    // A new plug-in manager: the folder's plug-ins, then the built-ins.
    bool LoadPlugins(const std::string& pluginFolder, const std::string& pkstUrl, const std::string& luaHandler);
    void LoadBuiltInPlugins();
    std::shared_ptr<Koravel::Plugin::Manager> GetPluginManager() const;
    const cloud_session::SessionEnv& Env() const { return m_env; }

    void OnClosingConnection(unsigned int mainClosed, unsigned int remaining) override;
    int OnStart() override { return 1; }
    void OnStop() override;
    void OnBeforeStop() override {}
    int OnSubscribeDetection(unsigned int* cameras, unsigned int count, unsigned int startDetectors) override;
    int OnStartArchiveRequest(unsigned int camera, long long value) override;
    int OnStopArchiveRequest(unsigned int camera) override;
    int OnPing(long long relayTime) override;
    int OnCommand(const Json::Value& json) override;
    void OnMainConnected(CProxyClientProcessor* processor, long long relayTime) override;
    void OnMainDisconnected() override;
    CProxyClientProcessorBase* AllocUserProxyClientProcessor() override;
    void DeleteUserProxyClientProcessor(CProxyClientProcessorBase* processor) override;
    int GetProxyClientType() override { return static_cast<int>(m_proxyClientType & 0xFF); }

private:
    class ControlTarget;
    void StartDetectors(const utils::StreamId& stream);
    void StopRemoteArchiveDetectors();

    cloud_session::SessionEnv m_env;
    uint32_t m_proxyClientType = 115;
    uint32_t m_localMode = 0;
    std::set<utils::StreamId> m_detectorStreams;
    std::list<utils::mbus::SbsId> m_subscriptions;
    std::unordered_map<int, utils::mbus::SbsId> m_detectionSubscriptions;
    boost::shared_ptr<cc_nk_utils::ConnDataSource> m_ctlSource;
    boost::shared_ptr<cc_nk_utils::NkSender> m_infoSender;
    boost::shared_ptr<cc_nk_utils::NkSender> m_streamSender;
    std::unique_ptr<ControlTarget> m_controlTarget;
    mutable std::mutex m_pluginLock;
    std::shared_ptr<Koravel::Plugin::Manager> m_plugins;
};
