// Helpers of the kernel's tests: an owner that records every report of its
// connections, a pool owner that makes such owners, and a started kernel.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "NetworkKernel/ConnectionDataPool.h"
#include "NetworkKernel/NetworkKernelSSL.h"
#include <kvtest/test_certs.h>

namespace nktest {

struct Report {
    std::string kind;  // "out", "in", "recv", "send", "user", "closing"
    unsigned ok = 0;
    std::string data;
};

// The owner of one or more connections; every callback is recorded, and the
// hooks (when set) decide the answers and start the next operation.
class Recorder : public CCallbackNetworkKernel {
public:
    void NKDelete() override { deleted = true; }
    void NKOnOutConnection(CConnectionData* c, unsigned int ok) override;
    void NKOnInConnection(CConnectionData* c) override;
    int NKOnRecvOperationComplete(CConnectionData* c, unsigned char* data, unsigned int len) override;
    int NKOnSendOperationComplete(CConnectionData* c) override;
    int NKOnUserOperationComplete(CConnectionData* c, unsigned int id, void* data) override;
    void NKOnClosingConnection(CConnectionData* c) override;

    std::vector<Report> Reports() const;
    size_t Count(const std::string& kind) const;
    std::string Received() const;
    // Waits (with a deadline) until kind has been reported n times.
    bool WaitFor(const std::string& kind, size_t n = 1) const;

    std::function<void(CConnectionData*, unsigned)> onOut;
    std::function<void(CConnectionData*)> onIn;
    std::function<int(CConnectionData*, unsigned char*, unsigned)> onRecv;
    std::function<int(CConnectionData*)> onSend;
    std::function<int(CConnectionData*, unsigned)> onUser;
    std::atomic<bool> deleted{false};

private:
    void Add(const Report& r);
    mutable std::mutex m_;
    std::vector<Report> reports_;
};

class PoolOwner : public CConnectionDataPoolCallback {
public:
    CCallbackNetworkKernel* CreateCallbackNetworkKernel(CConnectionData*) override;
    void DestroyCallbackNetworkKernel(CCallbackNetworkKernel* cb) override;
    void DestroyDataPoolComplete() override { ++completes; }
    bool MakeRoom() override { return makeRoom && makeRoom(); }

    // Called for every new owner, to set its hooks.
    std::function<void(Recorder&)> setup;
    // Answers MakeRoom (none: no room is made).
    std::function<bool()> makeRoom;
    // Fails the n-th CreateCallbackNetworkKernel (1-based; 0 never).
    int failAt = 0;
    int made = 0;
    std::atomic<int> completes{0};
    std::vector<std::unique_ptr<Recorder>> recorders;
    std::atomic<int> destroyed{0};
};

// Runs fn on the kernel's I/O thread and waits for it.
void RunOnNk(CNetworkKernelBase& kernel, const std::function<void()>& fn);

// A stand-alone record with its own owner (no pool), for one connection.
struct Conn {
    explicit Conn(CNetworkKernel& k) {
        data.SetNetworkKernel(&k);
        data.m_lpCallback = data.m_lpNkCallback = &owner;
        data.m_dwFree = 0;
    }
    // A connection still open is closed (and its end awaited) before the
    // record goes.
    ~Conn() { Close(); }
    void Close();
    Recorder owner;
    CConnectionData data;
};

// The kernel the tests use: TLS-capable, created and started.
class Kernel {
public:
    explicit Kernel(unsigned in = 4, unsigned out = 16, unsigned listen = 1);
    ~Kernel();
    CNetworkKernelSSL k;
};

// Connects conn to host:port and waits for the report; true when connected.
bool ConnectAndWait(CNetworkKernel& k, Conn& c, const std::string& host, int port);

// Where the tests' CA lives; set before any kernel is made (the process
// reads its CA settings once).
const std::string& TestCaDir();
// A leaf certificate signed by that CA.
kvtest::CertFiles IssueLeaf(const kvtest::LeafOptions& leaf);

// User data that counts how often it is released.
struct CountedData : CallbackUserData {
    explicit CountedData(std::atomic<int>* d) : deletes(d) {}
    void Delete() override {
        ++*deletes;
        delete this;
    }
    std::atomic<int>* deletes;
};

}  // namespace nktest
