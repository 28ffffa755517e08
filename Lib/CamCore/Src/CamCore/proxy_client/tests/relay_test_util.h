// Helpers of the cloud link's tests: a relay client whose hooks record what
// the control channel delivered, a packet-echo processor for data
// connections, and a relay mock with a certificate from the tests' CA.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>
#include <kvtest/relay_mock.h>
#include <NetworkKernel/DataPacket.h>
#include <proxy_client/PacketProcessorBase.h>
#include <proxy_client/ProxyClient.h>
#include <proxy_client/ProxyControl.h>

#include "nk_test_util.h"

namespace cltest {

const long long kUin = 77;
const char* const kPassword = "pw-s3cret";

// Echoes every packet of a data connection back, one at a time.
class EchoProcessor : public CProxyClientProcessorPacketBase, public CPacketRecieverDirectCallback {
public:
    EchoProcessor();
    void OnDestroy() override {}
    int OnConnected(CConnectionData* conn, unsigned int* start) override;
    void OnClosed() override {}
    int RecvDataPacket() override { return m_receiver.RecvPacket(); }
    int CheckRecvComplete(unsigned char*, unsigned int, unsigned int* complete) override {
        return m_receiver.OnDataRcvd(complete);
    }
    int OnProcessDataPacket(unsigned int* next) override;
    int OnAllSendComplete() override;
    void OnGetDataBlockLength(unsigned char* header, unsigned int& length) override;

    std::atomic<int> switched{0};

private:
    CPacketRecieverDirect m_receiver;
    CProxyDataPacket m_in;
    CProxyDataPacket m_out;
    CConnectionData* m_conn = nullptr;
};

class TestClient : public CProxyClientBase {
public:
    ~TestClient() override;
    CProxyClientProcessorBase* AllocUserProxyClientProcessor() override;
    void DeleteUserProxyClientProcessor(CProxyClientProcessorBase* p) override { delete p; }
    int GetProxyClientType() override { return 115; }
    int OnSubscribeDetection(unsigned int* ids, unsigned int count, unsigned int start) override;
    int OnStartArchiveRequest(unsigned int stream, long long value) override;
    int OnStopArchiveRequest(unsigned int stream) override;
    int OnPing(long long t) override;
    int OnCommand(Json::Value const& v) override;
    void OnMainConnected(CProxyClientProcessor*, long long t) override;
    void OnClosingConnection(unsigned int isMain, unsigned int remaining) override;
    using CProxyClientBase::OnClosingConnection;

    // "hook args" lines, in order.
    std::vector<std::string> Calls() const;
    size_t Count(const std::string& prefix) const;
    void Add(const std::string& line);

    std::atomic<int> mainConnected{0};
    std::atomic<long long> lastProxyTime{0};
    int hookResult = 1;
    std::vector<EchoProcessor*> echoes;

private:
    mutable std::mutex m_;
    std::vector<std::string> calls_;
};

// Completes a stop; counts completions.
struct StopCounter : CCallbackStopComplete {
    void OnCallbackStopComplete(unsigned int) override { ++count; }
    std::atomic<int> count{0};
};

// Short timings for the tests, set before a client starts.
void SetShortTimings();

// The mock with a certificate for "localhost" signed by the tests' CA.
std::unique_ptr<kvtest::RelayMock> StartMock(const std::string& certName = "localhost");

// The mock's state as JSON.
Json::Value State(kvtest::RelayMock& mock);
size_t Logins(kvtest::RelayMock& mock, bool okOnly = true);
// Waits for the mock to see its n-th accepted login.
bool WaitLogins(kvtest::RelayMock& mock, size_t n);
std::string Hex(const std::string& bytes);
std::string U32(uint32_t v);

// A started client pointed at the mock (relay host "localhost" unless named).
struct Link {
    // env: settings that differ from the short ones, for this start only.
    explicit Link(kvtest::RelayMock& m, nktest::Kernel& k, unsigned maxConnections = 8,
                  const std::vector<std::pair<std::string, std::string>>& env = {},
                  const std::string& relayHost = "localhost");
    ~Link();
    bool WaitMain();
    kvtest::RelayMock& mock;
    nktest::Kernel& kernel;
    TestClient client;
    StopCounter stop;
    bool started = false;
};

}  // namespace cltest
