// The common face of the relay's per-connection processors: the connect
// processor of a slot hands the kernel's completions to whichever of them
// is active. Kernel thread only.
#pragma once

class CConnectionData;

class CProxyProcessorBase {
public:
    virtual ~CProxyProcessorBase() = default;
    virtual int NKOnRecvOperationComplete(CConnectionData*, unsigned char* data, unsigned int length) = 0;
    virtual int NKOnSendOperationComplete(CConnectionData*) = 0;
    virtual void NKOnClosingConnection(CConnectionData*) = 0;
    virtual int NKOnUserOperationComplete(CConnectionData*, unsigned int, void*) { return 1; }
    virtual void CloseConnection() = 0;
};
