// What the relay asks and tells the program that embeds it: whether a login
// is accepted (answered once, at once or later from any thread) and the end
// of accepted connections. All calls come on the relay's kernel thread; a
// request is only valid during the call.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "proxy_client/ProxyLogin.h"
#include "proxy_server/CamCoreEventRead.h"

class CProxySessionCallback;

class CProxySessionBase {
public:
    enum ProxySessionResult : int {
        ProxySessionOk = 0,
        ProxySessionAuthFailed = 1,
        ProxySessionNotAvailable = 2,
        ProxySessionConnectionLimit = 3,
        // Not checked: too many logins of the address (or of all) wait for
        // their check. Answered 429 with the retry time, whatever the secret.
        ProxySessionTooManyLogins = 4,
    };

    virtual ~CProxySessionBase() = default;

    virtual void OnProcessServerConnect(const ProxyHttpLoginRequest& request, long long sessionId,
                                        CProxySessionCallback* callback) = 0;
    virtual void OnServerReady(const ProxyHttpLoginRequest& request) = 0;
    virtual void OnProcessClientConnect(const ProxyHttpLoginRequest& request, CProxySessionCallback* callback) = 0;
    virtual void OnServerDisconnected(const ProxyHttpLoginRequest& request, long long sessionId) = 0;
    virtual void OnClientDisconnected(const ProxyHttpLoginRequest& request) = 0;
    // What a server reports on its control connection; error 1: the packet
    // was unreadable (the other arguments are then 0 or null). The records
    // live only during the call. By default nothing is done with them.
    virtual void OnServerInfo(long long /*uin*/, CCamCoreInfoRead* /*info*/) {}
    virtual void OnStreamConnected(long long /*uin*/, int /*stream*/, unsigned /*state*/, unsigned /*error*/) {}
    virtual void OnStreamInfoChanged(long long /*uin*/, VIDEO_STREAM_INFO* /*info*/, unsigned /*error*/) {}
    virtual void OnEventMotionStart(long long /*uin*/, int /*camera*/, long long /*time*/, unsigned /*error*/) {}
    virtual void OnEventSoundStart(long long /*uin*/, int /*camera*/, long long /*time*/) {}
    virtual void OnEventDetectStop(long long /*uin*/, int /*camera*/) {}
    virtual void OnSensorAdded(long long /*uin*/, const ProxyProtocol::SensorAddedMessage::Data& /*data*/) {}
    virtual void OnSensorValue(long long /*uin*/, const ProxyProtocol::SensorValueMessage::Data& /*data*/) {}
    virtual void OnJSONCommand(long long /*uin*/, const std::string& /*text*/) {}
    virtual void SendCommand(const std::string& /*name*/, const Json::Value& /*args*/) {}
};

class CProxySessionCallback {
public:
    virtual ~CProxySessionCallback() = default;
    // Any thread, exactly once per query. retryAfterMs: when to try again,
    // for ProxySessionTooManyLogins.
    virtual void OnSessionProcessed(CProxySessionBase::ProxySessionResult result, int64_t retryAfterMs = 0) = 0;
};
