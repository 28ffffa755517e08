#include "relay_test_util.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>
#include <NetworkKernel/NetworkKernel.h>

namespace cltest {

EchoProcessor::EchoProcessor() {
    m_in.Create(8, 1024, 1);
    m_out.Create(8, 1024, 1);
}

int EchoProcessor::OnConnected(CConnectionData* conn, unsigned int* start) {
    m_conn = conn;
    m_receiver.Init(&m_in, conn, this);
    ++switched;
    *start = 1;
    return 1;
}

void EchoProcessor::OnGetDataBlockLength(unsigned char* header, unsigned int& length) {
    m_in.m_dwDataLen = proxy_client::ReadU32(header + 4);
    length = m_in.CheckRecvPacketData() ? m_in.m_dwDataLen : 0;
}

int EchoProcessor::OnProcessDataPacket(unsigned int* next) {
    m_out.m_dwDataLen = 0;
    m_out.SetCommand(m_in.Command());
    if (!m_out.Append(m_in.Data(), m_in.m_dwDataLen)) return 0;
    m_out.StoreLength();
    *next = 1;
    return m_conn->m_lpNetworkKernel->SendData(m_conn, m_out.Header(), 8 + m_out.m_dwDataLen);
}

int EchoProcessor::OnAllSendComplete() { return 1; }

TestClient::~TestClient() {}

CProxyClientProcessorBase* TestClient::AllocUserProxyClientProcessor() {
    EchoProcessor* p = new EchoProcessor();
    std::lock_guard<std::mutex> l(m_);
    echoes.push_back(p);
    return p;
}

void TestClient::Add(const std::string& line) {
    std::lock_guard<std::mutex> l(m_);
    calls_.push_back(line);
}

std::vector<std::string> TestClient::Calls() const {
    std::lock_guard<std::mutex> l(m_);
    return calls_;
}

size_t TestClient::Count(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& c : Calls()) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
}

int TestClient::OnSubscribeDetection(unsigned int* ids, unsigned int count, unsigned int start) {
    std::ostringstream os;
    os << "subscribe " << count << " [";
    for (unsigned i = 0; i < count; ++i) os << (i ? "," : "") << ids[i];
    os << "] " << start;
    Add(os.str());
    return hookResult;
}

int TestClient::OnStartArchiveRequest(unsigned int stream, long long value) {
    Add("start " + std::to_string(stream) + " " + std::to_string(value));
    return hookResult;
}

int TestClient::OnStopArchiveRequest(unsigned int stream) {
    Add("stop " + std::to_string(stream));
    return hookResult;
}

int TestClient::OnPing(long long t) {
    Add("ping " + std::to_string(t));
    return 1;
}

int TestClient::OnCommand(Json::Value const& v) {
    Add("command " + Json::FastWriter().write(v));
    return hookResult;
}

void TestClient::OnMainConnected(CProxyClientProcessor*, long long t) {
    lastProxyTime = t;
    ++mainConnected;
}

void TestClient::OnClosingConnection(unsigned int isMain, unsigned int remaining) {
    Add("closing " + std::to_string(isMain) + " " + std::to_string(remaining));
}

void SetShortTimings() {
    ::setenv("KORAVEL_PROXY_RECONNECT_TIMEOUT", "1000", 1);
    ::setenv("KORAVEL_PROXY_DATA_KEEPALIVE_TIMEOUT", "60000", 1);
    ::setenv("KORAVEL_PROXY_TIMER_PERIOD", "100", 1);
    ::setenv("KORAVEL_PROXY_PING_ANSWER_TIMEOUT", "60000", 1);
}

std::unique_ptr<kvtest::RelayMock> StartMock(const std::string& certName) {
    nktest::TestCaDir();
    kvtest::LeafOptions leaf;
    leaf.name = "relay-" + certName;
    leaf.commonName = certName;
    leaf.dnsNames = {certName};
    const kvtest::CertFiles files = nktest::IssueLeaf(leaf);
    return std::unique_ptr<kvtest::RelayMock>(new kvtest::RelayMock(files.cert, files.key, kUin, kPassword));
}

Json::Value State(kvtest::RelayMock& mock) {
    Json::Value v;
    Json::Reader().parse(mock.Command("{\"cmd\":\"state\"}"), v);
    return v;
}

size_t Logins(kvtest::RelayMock& mock, bool okOnly) {
    size_t n = 0;
    for (const Json::Value& l : Json::Value(State(mock)["logins"])) n += !okOnly || l["ok"].asBool();
    return n;
}

bool WaitLogins(kvtest::RelayMock& mock, size_t n) {
    return kvtest::WaitUntil([&] { return Logins(mock) >= n; }, std::chrono::seconds(20), std::chrono::milliseconds(50));
}

std::string Hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string U32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

Link::Link(kvtest::RelayMock& m, nktest::Kernel& k, unsigned maxConnections,
           const std::vector<std::pair<std::string, std::string>>& env, const std::string& relayHost)
    : mock(m), kernel(k) {
    SetShortTimings();
    for (const auto& e : env) ::setenv(e.first.c_str(), e.second.c_str(), 1);
    client.SetPingPeriod(300);
    client.Address().Init(nullptr, relayHost.c_str(), mock.port());
    started = client.Start(kUin, kPassword, maxConnections, &kernel.k) == 1;
    SetShortTimings();
    EXPECT_TRUE(started);
}

Link::~Link() {
    client.Stop(&stop, 1);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return stop.count.load() == 1; }));
}

bool Link::WaitMain() {
    return kvtest::WaitUntil([&] { return client.IsMainLoggedIn(); }, std::chrono::seconds(20));
}

}  // namespace cltest
