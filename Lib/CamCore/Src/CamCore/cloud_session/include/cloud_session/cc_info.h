// The documents in which the server describes itself and its streams to the
// cloud: the server information, the streams information and one changed
// stream's description, read live from the settings and the managers at each
// call, and their relay packets (command 1001). Plugs into the information
// service as its builder. Any thread; no state but one cached document.
#pragma once

#include <mutex>

#include <cc_jsoncmd/cc_info_service.h>
#include <json/value.h>
#include <proxy_client/ProxyControl.h>

#include "cloud_session/session_env.h"

class CCamCoreInfo : public cc_msg::CcInfoBuilder {
public:
    explicit CCamCoreInfo(const cloud_session::SessionEnv& env) : env_(env) {}

    Json::Value GetCamCoreInfo(bool cached) override;
    Json::Value GetStreamsInfo() override { return GetStreamsInfo(nullptr); }
    Json::Value GetStreamInfoChanged(const utils::StreamId& camera) override;
    Json::Value GetStreamsInfo(Json::Value* logCopy);
    Json::Value GetStreamInfoChanged(const utils::StreamId& camera, Json::Value* logCopy);
    void UpdateDynamicStreamsInfo(const utils::StreamId& camera, Json::Value& description);
    void UpdateDynamicStreamsInfo(Json::Value& document);

    bool PackCamCoreInfo(CProxyDataPacket* packet, bool cached);
    bool PackStreamsInfo(CProxyDataPacket* packet);
    bool PackStreamInfoChanged(const utils::StreamId& camera, CProxyDataPacket* packet);

    // Writes {"cmd", "type", "args": document} and a NUL as the payload of a
    // command 1001 packet; false when the packet cannot hold it.
    static bool SendJson(const char* command, const char* kind, const Json::Value& document,
                         CProxyDataPacket* packet, const Json::Value& logCopy);

private:
    Json::Value MakeCCInfo();
    Json::Value PackOneStreamInfo(const utils::StreamId& camera, Json::Value* logCopy);
    void PackCustomInfo(Json::Value& document, const std::string& pluginName, const Json::Value& arguments);

    cloud_session::SessionEnv env_;
    std::once_flag cachedOnce_;
    Json::Value cached_;
};
