// The connection records of one kernel user, handed out from a pool that
// grows in steps up to a limit, and closed in order before it is released.
//
// GetFreeConnection and ForEachNonFreeConnection may be called from any
// thread (under the pool's recursive lock; the function given to
// ForEachNonFreeConnection runs under it). The close (Destroy) runs on the
// kernel's I/O thread: while it lasts the pool receives every slot's kernel
// events, forwards them to the owner's per-slot objects and counts the
// closings; DestroyDataPoolComplete follows on a later turn of that thread,
// once every slot and callback object is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/function.hpp>

#include "NetworkKernel/ConnectionData.h"
#include "NetworkKernel/NkEvents.h"
#include "utils/log_limit.h"
#include "utils/mutex.h"

class CNetworkKernel;

class CConnectionDataPoolCallback {
public:
    virtual ~CConnectionDataPoolCallback() {}
    // The callback object of a new slot; null means failure.
    virtual CCallbackNetworkKernel* CreateCallbackNetworkKernel(CConnectionData* conn) = 0;
    virtual void DestroyCallbackNetworkKernel(CCallbackNetworkKernel* callback) = 0;
    virtual void DestroyDataPoolComplete() = 0;
    // An input pool at its maximum, asked for a slot for an accepted
    // connection (I/O thread): true when the owner has begun to close one
    // of its connections, whose slot the accepted one may take; the accept
    // then tries again once that close has run. False: the accept waits
    // and tries again a moment later.
    virtual bool MakeRoom() { return false; }
};

class CConnectionDataPool : public CCallbackNetworkKernel, public CUserCallbackComplete {
public:
    CConnectionDataPool();
    ~CConnectionDataPool() override;
    CConnectionDataPool(const CConnectionDataPool&) = delete;
    CConnectionDataPool& operator=(const CConnectionDataPool&) = delete;

    void NKDelete() override {}
    void NKOnOutConnection(CConnectionData* conn, unsigned int ok) override;
    void NKOnInConnection(CConnectionData* conn) override;
    int NKOnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int len) override;
    int NKOnSendOperationComplete(CConnectionData* conn) override;
    int NKOnUserOperationComplete(CConnectionData* conn, unsigned int id, void* data) override;
    void NKOnClosingConnection(CConnectionData* conn) override;
    void OnUserCallbackComplete(unsigned int id, CallbackUserData* data) override;

    // maximum, growth step, kernel, owner, kind (0 output), name. 1 = success.
    int Create(unsigned int maximum, unsigned int step, CNetworkKernel* kernel, CConnectionDataPoolCallback* owner,
               unsigned int kind, const char* name);
    CConnectionData* GetFreeConnection();
    // At the maximum: asks the owner to make room (I/O thread; see
    // CConnectionDataPoolCallback::MakeRoom). False while closing.
    bool MakeRoom();
    void ForEachNonFreeConnection(boost::function<void(CConnectionData*)> fn);
    // Asks the kernel to close the pool (on its I/O thread).
    void Destroy();
    void OnNetworkKernelCloseDataPool();
    void SetClosing() { closing_ = 1; }

    CConnectionData* FindFreeConnection(unsigned int from, unsigned int to);
    int CanGrow();
    int GrowConnectionPool();
    void CloseAllConnections();
    void ProcessClosing();
    void CloseComplete();
    void DeleteData();

    unsigned int Count() const { return count_; }
    unsigned int Maximum() const { return maximum_; }
    const std::string& Name() const { return name_; }

private:
    void LogSlot(const char* op, CConnectionData* conn);
    void DeleteSlots(size_t upTo);

    CNetworkKernel* kernel_;
    std::vector<std::shared_ptr<CConnectionData>> slots_;
    std::string name_;
    uint32_t kind_;
    uint32_t maximum_;
    uint32_t step_;
    uint32_t count_;
    CConnectionDataPoolCallback* owner_;
    uint32_t searchStart_;
    int32_t closeCount_;
    uint32_t closing_;
    utils::ThreadMutex lock_;
    // A pool at its maximum is asked again for every accepted connection:
    // its lines are one a minute.
    utils::LogLimit fullLines_;
};
