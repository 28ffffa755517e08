#include "nk_test_util.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/test_certs.h>

namespace nktest {

void Recorder::Add(const Report& r) {
    std::lock_guard<std::mutex> l(m_);
    reports_.push_back(r);
}

void Recorder::NKOnOutConnection(CConnectionData* c, unsigned int ok) {
    Add({"out", ok, {}});
    if (onOut) onOut(c, ok);
}

void Recorder::NKOnInConnection(CConnectionData* c) {
    Add({"in", 1, {}});
    if (onIn) onIn(c);
}

int Recorder::NKOnRecvOperationComplete(CConnectionData* c, unsigned char* data, unsigned int len) {
    Add({"recv", len, std::string(reinterpret_cast<char*>(data), len)});
    return onRecv ? onRecv(c, data, len) : 1;
}

int Recorder::NKOnSendOperationComplete(CConnectionData* c) {
    Add({"send", 1, {}});
    return onSend ? onSend(c) : 1;
}

int Recorder::NKOnUserOperationComplete(CConnectionData* c, unsigned int id, void*) {
    Add({"user", id, {}});
    return onUser ? onUser(c, id) : 1;
}

void Recorder::NKOnClosingConnection(CConnectionData*) { Add({"closing", 1, {}}); }

std::vector<Report> Recorder::Reports() const {
    std::lock_guard<std::mutex> l(m_);
    return reports_;
}

size_t Recorder::Count(const std::string& kind) const {
    size_t n = 0;
    for (const Report& r : Reports()) n += r.kind == kind;
    return n;
}

std::string Recorder::Received() const {
    std::string all;
    for (const Report& r : Reports())
        if (r.kind == "recv") all += r.data;
    return all;
}

bool Recorder::WaitFor(const std::string& kind, size_t n) const {
    return kvtest::WaitUntil([&] { return Count(kind) >= n; }, std::chrono::seconds(20));
}

CCallbackNetworkKernel* PoolOwner::CreateCallbackNetworkKernel(CConnectionData*) {
    ++made;
    if (failAt && made == failAt) return nullptr;
    recorders.emplace_back(new Recorder);
    if (setup) setup(*recorders.back());
    return recorders.back().get();
}

void PoolOwner::DestroyCallbackNetworkKernel(CCallbackNetworkKernel* cb) {
    cb->NKDelete();
    ++destroyed;
}

void RunOnNk(CNetworkKernelBase& kernel, const std::function<void()>& fn) {
    struct Hop : CUserCallbackComplete {
        std::function<void()> fn;
        std::promise<void> done;
        void OnUserCallbackComplete(unsigned int, CallbackUserData*) override {
            fn();
            done.set_value();
        }
    } hop;
    hop.fn = fn;
    std::future<void> f = hop.done.get_future();
    ASSERT_NE(kernel.SetUserCallbackCompleteEvent(&hop, 7, nullptr, kNkEventNone), kNkEventNone);
    ASSERT_EQ(f.wait_for(kvtest::Scaled(std::chrono::seconds(20))), std::future_status::ready);
}

void Conn::Close() {
    if (!data.m_lpNetworkKernel) return;
    bool open = false;
    RunOnNk(*data.m_lpNetworkKernel, [&] { open = data.m_bClosed == 0; });
    if (!open) return;
    const size_t before = owner.Count("closing");
    data.m_lpNetworkKernel->CloseConnection(&data);
    owner.WaitFor("closing", before + 1);
    RunOnNk(*data.m_lpNetworkKernel, [] {});
}

Kernel::Kernel(unsigned in, unsigned out, unsigned listen) {
    TestCaDir();
    if (!k.Create(in, out, listen) || !k.Start()) throw std::runtime_error("test kernel does not start");
}

Kernel::~Kernel() {
    k.Stop();
    k.Destroy();
}

bool ConnectAndWait(CNetworkKernel& k, Conn& c, const std::string& host, int port) {
    std::snprintf(c.data.m_szHost, sizeof(c.data.m_szHost), "%s", host.c_str());
    c.data.m_dwPort = static_cast<uint32_t>(port);
    size_t before = c.owner.Count("out");
    k.OutConnectionConnect(host.c_str(), port, &c.data);
    if (!c.owner.WaitFor("out", before + 1)) return false;
    for (const Report& r : c.owner.Reports())
        if (r.kind == "out" && before-- == 0) return r.ok == 1;
    return false;
}

namespace {
struct CaHolder {
    kvtest::TempDir dir;
    std::unique_ptr<kvtest::TestCa> ca;
    CaHolder() {
        ca.reset(new kvtest::TestCa(dir.path()));
        ::setenv("KORAVEL_OPENSSL_CA_FILE", ca->CaCertPath().c_str(), 1);
    }
};
CaHolder& Ca() {
    static CaHolder holder;
    return holder;
}
}  // namespace

const std::string& TestCaDir() { return Ca().dir.path(); }

kvtest::CertFiles IssueLeaf(const kvtest::LeafOptions& leaf) { return Ca().ca->Issue(leaf); }

}  // namespace nktest
