#include "cloud_session/cam_core.h"

#include <stdexcept>

#include <cc_cdi/types.h>
#include <cc_jsoncmd/CcMessages.h>
#include <plugins2/plugin.h>
#include <cc_jsoncmd/cloud_forward.h>
#include <cc_jsoncmd/json_cmd.h>
#include <cc_streams/camera_names.h>
#include <cc_streams/media_stream_manager.h>
#include <json/writer.h>
#include <proxy_client/ProxyClientProcessor.h>
#include <proxy_client/ProxyControl.h>
#include <utils/mbus/msgbus.h>
#include <utils/property_map.h>
#include <utils/time.h>

#include "cloud_session/login_processor.h"
#include "cs_log.h"

namespace {
const char* const kSenderCtx = "CloudSenderCtx";
}

// The control processor of the main connection as the registry's target.
class CCamCore::ControlTarget : public cc_nk_utils::NkSendTarget {
public:
    explicit ControlTarget(CProxyClientProcessorControl* control) : control_(control) {}
    CConnectionData* GetConnectionData() override { return control_->Connection(); }
    CProxyDataPacket& GetSendPacket() override { return control_->SendPacket(); }
    bool SendRequest() override { return control_->SendRequest(); }

private:
    CProxyClientProcessorControl* control_;
};

CCamCore::CCamCore(const cloud_session::SessionEnv& env) : m_env(env) {
    m_ctlSource = cc_nk_utils::ConnDataSource::Create("ctl_conn", 1);
    if (m_env.bus) {
        const utils::mbus::Result r = m_env.bus->CreateContext(kSenderCtx, 200, utils::mbus::GroupParams::kRefuse);
        if (!r && r != utils::mbus::kAlreadyExists)
            throw std::runtime_error("Failed to register cloud sender context for CamCore");
    }
}

CCamCore::~CCamCore() {
    UnsubscribeFromAll();
    m_ctlSource->Disable();
}

void CCamCore::UnsubscribeFromAll() {
    m_subscriptions.clear();
    m_detectionSubscriptions.clear();
}

void CCamCore::OnStop() {
    UnsubscribeFromAll();
    m_ctlSource->Disable();
}

void CCamCore::OnMainConnected(CProxyClientProcessor* processor, long long relayTime) {
    CS_LOG(Debug) << "CCamCore::OnMainConnected";
    OnPing(relayTime);
    if (!m_localMode && processor) {
        UnsubscribeFromAll();
        // The old target stays alive until the new session replaced its session.
        std::unique_ptr<ControlTarget> target(new ControlTarget(processor->Control()));
        m_ctlSource->Bind(target.get());
        m_controlTarget.swap(target);
        m_infoSender = m_ctlSource->AttachSender(256, 1, cc_nk_utils::kPriorityMain);
        m_streamSender = m_ctlSource->AttachSender(256, 1, cc_nk_utils::kPriorityNormal);
        if (!m_infoSender || !m_streamSender) {
            CS_LOG(Error) << "Failed to create senders for CamCore";
            return;
        }
        if (m_env.bus) {
            m_subscriptions.push_back(cc_msg::CloudSubscribeCcInfo(m_env.bus, kSenderCtx, m_infoSender, false));
            if (!m_subscriptions.back().IsValid()) CS_LOG(Error) << "Failed to subscribe to cc info messages";
            m_subscriptions.push_back(cc_msg::CloudSubscribeStreamInfo(m_env.bus, kSenderCtx, m_streamSender));
            if (!m_subscriptions.back().IsValid()) CS_LOG(Error) << "Failed to subscribe to streams info messages";
            m_subscriptions.push_back(cc_msg::CloudSubscribeStreamConnState(m_env.bus, kSenderCtx, m_streamSender));
            if (!m_subscriptions.back().IsValid())
                CS_LOG(Error) << "Failed to subscribe to streams connection state messages";
        }
    }
    if (m_env.bus) {
        utils::PropertyMap map;
        map.SetValue("connDataSrc", boost::shared_ptr<cc_nk_utils::NkConnDataSource>(m_ctlSource));
        if (!m_env.bus->Post("orv.conn.main.on", std::move(map), utils::mbus::MsgParams()))
            CS_LOG(Error) << "the cloud link's start could not be told to the server's parts (its message bus refused "
                             "it)";
    }
}

void CCamCore::OnMainDisconnected() {
    CS_LOG(Debug) << "CCamCore::OnMainDisconnected";
    if (!m_localMode) {
        StopRemoteArchiveDetectors();
        m_ctlSource->Unbind();
        UnsubscribeFromAll();
    }
    if (m_env.bus && !m_env.bus->Post("orv.conn.main.off", utils::mbus::MsgParams()))
        CS_LOG(Error) << "the cloud link's end could not be told to the server's parts (its message bus refused it)";
}

int CCamCore::OnSubscribeDetection(unsigned int* cameras, unsigned int count, unsigned int startDetectors) {
    if (m_localMode) return 1;
    if (!cameras || count == 0) {
        CS_LOG(Warning) << "the relay's subscription to motion names no camera; nothing is subscribed";
        return 1;
    }
    for (unsigned int i = 0; i < count; ++i) {
        const int number = static_cast<int>(cameras[i]);
        const utils::StreamId stream(number);
        utils::mbus::SbsId& slot = m_detectionSubscriptions[number];
        if (slot.IsValid()) {
            CS_LOG(Info) << "the relay's subscription to motion names " << cc_stream::CameraText(stream)
                         << " again; it stays subscribed once";
            continue;
        }
        if (m_env.bus && m_streamSender)
            slot = cc_msg::CloudSubscribeStreamDetector(m_env.bus, kSenderCtx, m_streamSender, stream);
        if (slot.IsValid()) {
            CS_LOG(Debug) << "OnSubscribeDetection(): successful subscription on detection events from stream "
                          << number;
            if (startDetectors) {
                CS_LOG(Debug) << "OnSubscribeDetection(): start camera " << number << " detectors";
                StartDetectors(stream);
            }
        } else {
            m_detectionSubscriptions.erase(number);
            CS_LOG(Error) << "the relay's subscription to the motion of " << cc_stream::CameraText(stream)
                          << " failed: the camera's motion events cannot be followed (is it among the cameras?)";
        }
    }
    return 1;
}

void CCamCore::StartDetectors(const utils::StreamId& stream) {
    if (m_env.bus) m_env.bus->Post(cc_msg::event_source::GetMsgType("start", stream), utils::mbus::MsgParams());
    if (m_env.startSoundDetector) m_env.startSoundDetector(stream);
    m_detectorStreams.insert(stream);
}

void CCamCore::StopRemoteArchiveDetectors() {
    for (const utils::StreamId& stream : m_detectorStreams) {
        if (!m_env.streams || !m_env.streams->CheckStreamIndex(stream)) continue;
        if (m_env.bus) m_env.bus->Post(cc_msg::event_source::GetMsgType("stop", stream), utils::mbus::MsgParams());
        if (m_env.stopSoundDetector) m_env.stopSoundDetector(stream);
    }
    m_detectorStreams.clear();
}

int CCamCore::OnStartArchiveRequest(unsigned int camera, long long) {
    if (m_env.manualRecordStart) m_env.manualRecordStart(utils::StreamId(static_cast<int>(camera)));
    return 1;
}

int CCamCore::OnStopArchiveRequest(unsigned int camera) {
    if (m_env.manualRecordStop) m_env.manualRecordStop(utils::StreamId(static_cast<int>(camera)));
    return 1;
}

int CCamCore::OnPing(long long relayTime) {
    if (relayTime != 0) {
        const int64_t difference = relayTime - static_cast<int64_t>(utils::GetLocalTimeInMs());
        if (m_env.clockDifference) m_env.clockDifference->store(difference);
        if (m_env.storeTimeShift) m_env.storeTimeShift(difference);
        if (m_env.updateCloudTime) m_env.updateCloudTime(relayTime);
    }
    CS_LOG(Debug) << ": Clock diff == " << m_env.ClockDifference();
    return 1;
}

int CCamCore::OnCommand(const Json::Value& json) {
    const std::string text = json.isNull() ? std::string() : Json::FastWriter().write(json);
    CS_LOG(Debug) << "CCamCore::OnCommand: cmd: " << text;
    bool posted = false;
    if (m_env.bus && json.isObject() && json["cmd"].isString())
        posted = bool(m_env.bus->Post(cc_msg::MakeRunJsonCmdMsg("orv.conn.send.jsoncmd", json), utils::mbus::MsgParams()));
    if (!posted) CS_LOG(Debug) << "CCamCore::OnCommand: failed to send cmd: " << text;
    return 1;
}

void CCamCore::OnClosingConnection(unsigned int, unsigned int remaining) {
    if (remaining != 0) return;
    CS_LOG(Debug) << "CCamCore::OnClosingConnection: OK";
    if (!m_localMode && m_env.closingLastConnection) m_env.closingLastConnection();
}

CProxyClientProcessorBase* CCamCore::AllocUserProxyClientProcessor() { return new CCamCoreLoginProcessor(m_env); }

void CCamCore::DeleteUserProxyClientProcessor(CProxyClientProcessorBase* processor) { delete processor; }
