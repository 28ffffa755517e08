// The login record of one relay connection, the interface of a protocol
// processor attached to a relay connection, and the requester of an
// asynchronous stop.
//
// A processor's operations run on the network kernel's I/O thread: the relay
// connection processor forwards its connection's events to the one processor
// that is current. A 0 result from a receive, send or user completion closes
// the connection.
#pragma once

#include <cstdint>
#include <string>

class CConnectionData;
class CProxyClientProcessor;

struct PROXY_LOGIN {
    long long uin = 0;
    std::string password;
    std::string url;            // its path and query replace the login target
    uint32_t connectionId = 0;  // 0: the main connection
    uint32_t requestValue = 0;  // the kind of data connection the relay asked for
};

class CProxyClientProcessorBase {
public:
    CProxyClientProcessorBase() : m_lpOwner(nullptr) {}
    virtual ~CProxyClientProcessorBase() {}
    virtual int OnCreate(CProxyClientProcessor* owner) {
        m_lpOwner = owner;
        return 1;
    }
    virtual void OnDestroy() {}
    // The processor becomes current on the connection; its result is the
    // switch's.
    virtual int OnSwitch(CConnectionData*) { return 1; }
    virtual int OnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int length) = 0;
    virtual int OnSendOperationComplete(CConnectionData* conn) = 0;
    virtual void OnClosingConnection(CConnectionData* conn) = 0;
    virtual int OnUserOperationComplete(CConnectionData*, unsigned int, void*) { return 1; }

    CProxyClientProcessor* Owner() const { return m_lpOwner; }

protected:
    CProxyClientProcessor* m_lpOwner;
};

class CCallbackStopComplete {
public:
    virtual ~CCallbackStopComplete() {}
    // Called once, when the stop has finished.
    virtual void OnCallbackStopComplete(unsigned int id) = 0;
};
