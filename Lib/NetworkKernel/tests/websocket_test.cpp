// The draft-76 WebSocket client against Debian's faye-websocket and the
// python draft-76 simulator, and the send queue under it.
#include <atomic>
#include <cstring>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/net_peers.h>
#include <kvtest/socat.h>

#include "NetworkKernel/WebSocketClient.h"
#include "WsDraft76.h"
#include "nk_test_util.h"

using nktest::Kernel;
using nktest::RunOnNk;

namespace {

// A connection processor that runs a WebSocket client over one connection.
struct WsOwner : nktest::Conn, CWebSocketClientRecieverCallback {
    WsOwner(CNetworkKernel& k, const std::string& p, size_t bufferSize = 65536)
        : Conn(k), kernel(k), path(p), buffer(bufferSize) {
        owner.onOut = [this](CConnectionData* c, unsigned ok) {
            if (!ok) return;
            ws.Init(static_cast<unsigned>(buffer.size()), buffer.data(), c, this, 4);
            EXPECT_EQ(ws.SendWebSocketData("early"), 0);  // not connected yet
            handshakeStarted = ws.SendWebSocketConnect("127.0.0.1", path.c_str());
        };
        owner.onRecv = [this](CConnectionData*, unsigned char*, unsigned len) { return ws.OnDataRcvd(len); };
        owner.onSend = [this](CConnectionData*) { return ws.OnDataSend(); };
    }
    void OnWebSocketConnect(unsigned int ok) override {
        connected = ok;
        if (onConnect) onConnect();
        ws.RecvWebSocketData();
    }
    void OnWebSocketData(const char* text) override {
        {
            std::lock_guard<std::mutex> l(m);
            texts.push_back(text);
        }
        ws.RecvWebSocketData();
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> l(m);
        return texts;
    }
    bool Open(int port) { return nktest::ConnectAndWait(kernel, *this, "127.0.0.1", port); }
    ~WsOwner() { Close(); }

    CNetworkKernel& kernel;
    std::string path;
    std::vector<unsigned char> buffer;
    CWebSocketClientReciever ws;
    std::atomic<int> connected{0};
    std::atomic<int> handshakeStarted{-1};
    std::function<void()> onConnect;
    std::mutex m;
    std::vector<std::string> texts;
};

TEST(WebSocketDraft76, GivenTheDraftsExample_WhenComputingTheAnswer_ThenItMatches) {
    uint32_t n1 = 0, n2 = 0;
    ASSERT_TRUE(ws76::KeyNumber("18x 6]8vM;54 *(5:  {   U1]8  z [  8", &n1));
    ASSERT_TRUE(ws76::KeyNumber("1_ tx7X d  <  nw  334J702) 7]o}` 0", &n2));
    EXPECT_EQ(n1, 155712099u);
    EXPECT_EQ(n2, 173347027u);
    EXPECT_EQ(ws76::Answer(n1, n2, "Tm[K T2u"), "fQJ,fN/4F4!~K~MH");
    for (int i = 0; i < 200; ++i) {
        const ws76::Key k = ws76::MakeKey();
        uint32_t back = 0;
        ASSERT_TRUE(ws76::KeyNumber(k.text, &back)) << k.text;
        EXPECT_EQ(back, k.number);
        EXPECT_NE(k.text.front(), ' ');
        EXPECT_NE(k.text.back(), ' ');
    }
    EXPECT_NE(ws76::MakeKey().text, ws76::MakeKey().text);
    EXPECT_FALSE(ws76::KeyNumber("123", &n1));  // no space
}

TEST(WebSocketDraft76, GivenFayeWebsocket_WhenSendingFrames_ThenTheyComeBack) {
    kvtest::FayeWsServer faye;
    Kernel kernel;
    WsOwner c(kernel.k, "/echo");
    c.onConnect = [&] {
        EXPECT_EQ(c.ws.SendWebSocketData("hello faye"), 1);
        EXPECT_EQ(c.ws.SendWebSocketData("second {\"json\":1}"), 1);
    };
    ASSERT_TRUE(c.Open(faye.port()));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.Texts().size() == 2; })) << faye.Log();
    EXPECT_EQ(c.Texts(), (std::vector<std::string>{"hello faye", "second {\"json\":1}"}));
    kernel.k.CloseConnection(&c.data);
    ASSERT_TRUE(c.owner.WaitFor("closing"));
}

TEST(WebSocketDraft76, GivenRepliesSplitAtEveryOffset_WhenConnecting_ThenTheSameFramesArrive) {
    kvtest::Ws76Peer peer("split");
    Kernel kernel;
    // Beyond the reply head (about 170 bytes) every cut falls in the same place.
    for (int split = 0; split <= 200; split += (split < 24 ? 1 : 7)) {
        SCOPED_TRACE(split);
        WsOwner c(kernel.k, "/split/" + std::to_string(split));
        c.onConnect = [&] { EXPECT_EQ(c.ws.SendWebSocketData("abc"), 1); };
        ASSERT_TRUE(c.Open(peer.port()));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !c.Texts().empty(); })) << peer.Log();
        EXPECT_EQ(c.Texts(), std::vector<std::string>{"abc"});
        kernel.k.CloseConnection(&c.data);
        ASSERT_TRUE(c.owner.WaitFor("closing"));
    }
}

TEST(WebSocketDraft76, GivenAReplyWithAFrameInOneSegment_WhenConnected_ThenTheFrameWaitsInTheConnection) {
    kvtest::Ws76Peer peer("coalesce");
    Kernel kernel;
    WsOwner c(kernel.k, "/");
    ASSERT_TRUE(c.Open(peer.port()));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !c.Texts().empty(); }));
    EXPECT_EQ(c.Texts(), std::vector<std::string>{"hello"});
    EXPECT_EQ(c.connected.load(), 1);
}

TEST(WebSocketDraft76, GivenHostileServers_WhenConnecting_ThenTheConnectionEndsWithTheirLine) {
    struct Case {
        const char* mode;
        const char* line;
        bool connects;
    } cases[] = {
        {"wrong", "the handshake answer does not match the keys sent", false},
        {"status403", "WebSocket: Unexpected HTTP response status code 403", false},
        {"garbage", "WebSocket: Failed to parse the HTTP response header!", false},
        {"close", nullptr, false},
        {"oversize", "exceeds buffer size of 65536", false},
        {"noend", "exceeds buffer size of 65536", true},
        {"binary", "not a text frame (first byte 128)", true},
        {"closing", "not a text frame (first byte 255)", true},
    };
    Kernel kernel;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.mode);
        kvtest::Ws76Peer peer(tc.mode);
        kvtest::LogCapture log({"ccdll"});
        WsOwner c(kernel.k, "/");
        ASSERT_TRUE(c.Open(peer.port()));
        ASSERT_TRUE(c.owner.WaitFor("closing"));
        EXPECT_EQ(c.connected.load(), tc.connects ? 1 : 0);
        EXPECT_TRUE(c.Texts().empty());  // nothing reaches the owner as text
        if (tc.line) {
            EXPECT_TRUE(log.Contains(tc.line));
        }
    }
}

TEST(WebSocketDraft76, GivenAFullQueue_WhenSending_ThenRefusedUntilTheKernelSendsSome) {
    kvtest::Ws76Peer peer("echo");
    Kernel kernel;
    WsOwner c(kernel.k, "/");
    ASSERT_TRUE(c.Open(peer.port()));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.connected.load() == 1; }));
    kvtest::LogCapture log({"ccdll"});
    RunOnNk(kernel.k, [&] {
        // Nothing leaves before this returns: four slots, the fifth refused.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.ws.SendWebSocketData(("m" + std::to_string(i)).c_str()), 1);
        EXPECT_EQ(c.ws.SendWebSocketData("m4"), 0);
    });
    EXPECT_TRUE(log.Contains("EnterSendData() failed"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.Texts().size() == 4; }));
    EXPECT_EQ(c.Texts(), (std::vector<std::string>{"m0", "m1", "m2", "m3"}));
    EXPECT_EQ(c.ws.SendWebSocketData("again"), 1);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.Texts().size() == 5; }));
}

// ---- the send queue itself

struct Item {
    std::string bytes;
};

struct CountingQueue : CSendRequestQueue<Item> {
    std::atomic<int> events{0};
    void OnUserCallbackComplete(unsigned int id, CallbackUserData* d) override {
        ++events;
        CSendRequestQueue<Item>::OnUserCallbackComplete(id, d);
    }
};

struct QueueOwner : CSendRequestQueueCallback<Item> {
    Item* OnNewSendData() override { return failNew-- == 0 ? nullptr : new Item; }
    void OnDeleteSendData(Item* item) override {
        ++deleted;
        delete item;
    }
    int SendNextData(Item* item) override {
        sent.push_back(item);
        sentCount = sent.size();
        return kernel->SendData(conn, reinterpret_cast<unsigned char*>(&item->bytes[0]),
                                static_cast<unsigned>(item->bytes.size()));
    }
    CNetworkKernel* kernel = nullptr;
    CConnectionData* conn = nullptr;
    int failNew = -1;
    int deleted = 0;
    std::vector<Item*> sent;
    std::atomic<size_t> sentCount{0};
};

bool Queue(CountingQueue& q, const std::string& bytes) {
    Item* item = q.EnterSendData();
    if (!item) return false;
    item->bytes = bytes;
    q.LeaveSendData();
    return true;
}

TEST(SendRequestQueue, GivenBursts_WhenSending_ThenInOrderOneEventPerBurstAndTheInFlightItemKept) {
    kvtest::ScriptPeer stall(R"([{"pause":60}])");
    const int port = kvtest::FreeTcpPort();
    kvtest::SocatTcpEcho echo(port);
    Kernel kernel;
    {
        nktest::Conn c(kernel.k);
        QueueOwner owner;
        CountingQueue q;
        EXPECT_EQ(q.Create(&c.data, 1, &owner), 0);
        EXPECT_EQ(q.Create(nullptr, 3, &owner), 0);
        owner.failNew = 1;
        EXPECT_EQ(q.Create(&c.data, 3, &owner), 0);
        EXPECT_EQ(owner.deleted, 1);  // the one made before the failure
    }
    nktest::Conn c(kernel.k);
    QueueOwner owner;
    CountingQueue q;
    owner.kernel = &kernel.k;
    owner.conn = &c.data;
    c.owner.onSend = [&](CConnectionData*) { return q.OnSendComplete(); };
    ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, c, "127.0.0.1", port));
    ASSERT_EQ(q.Create(&c.data, 3, &owner), 1);
    unsigned char echoed[64];
    c.owner.onRecv = [&](CConnectionData* conn, unsigned char*, unsigned) {
        return kernel.k.RecieveData(conn, echoed, sizeof(echoed), 0, 0);
    };
    RunOnNk(kernel.k, [&] {
        EXPECT_EQ(kernel.k.RecieveData(&c.data, echoed, sizeof(echoed), 0, 0), 1);
        EXPECT_TRUE(Queue(q, "one,"));
        EXPECT_TRUE(Queue(q, "two,"));
        EXPECT_TRUE(Queue(q, "three,"));
        EXPECT_FALSE(Queue(q, "four,"));  // three slots
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.owner.Received() == "one,two,three,"; }));
    EXPECT_EQ(q.events.load(), 1);
    RunOnNk(kernel.k, [&] { EXPECT_TRUE(Queue(q, "four,")); });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.owner.Received() == "one,two,three,four,"; }));
    EXPECT_EQ(q.events.load(), 2);  // a new burst after the queue ran empty
    kernel.k.CloseConnection(&c.data);
    ASSERT_TRUE(c.owner.WaitFor("closing"));
    q.Destroy();
    EXPECT_EQ(owner.deleted, 3);

    // A peer that reads nothing keeps a large item in flight: its slot is
    // never handed out again meanwhile.
    nktest::Conn s(kernel.k);
    QueueOwner sOwner;
    CountingQueue sq;
    sOwner.kernel = &kernel.k;
    sOwner.conn = &s.data;
    s.owner.onSend = [&](CConnectionData*) { return sq.OnSendComplete(); };
    ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, s, "127.0.0.1", stall.port()));
    ASSERT_EQ(sq.Create(&s.data, 3, &sOwner), 1);
    RunOnNk(kernel.k, [&] { EXPECT_TRUE(Queue(sq, std::string(32 << 20, 'b'))); });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return sOwner.sentCount.load() == 1; }));
    RunOnNk(kernel.k, [&] {
        Item* inFlight = sOwner.sent[0];
        Item* a = sq.EnterSendData();
        ASSERT_NE(a, nullptr);
        EXPECT_NE(a, inFlight);
        a->bytes = "x";
        sq.LeaveSendData();
        Item* b = sq.EnterSendData();
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b, inFlight);
        b->bytes = "y";
        sq.LeaveSendData();
        EXPECT_EQ(sq.EnterSendData(), nullptr);  // only the in-flight slot is left
    });
    kernel.k.CloseConnection(&s.data);
    ASSERT_TRUE(s.owner.WaitFor("closing"));
    sq.Destroy();
}

}  // namespace

TEST(SendRequestQueue, GivenNoEventCouldBeQueued_WhenKicked_ThenTheWaitingItemsGoOut) {
    const int port = kvtest::FreeTcpPort();
    kvtest::SocatTcpEcho echo(port);
    Kernel kernel;
    nktest::Conn c(kernel.k);
    QueueOwner owner;
    CountingQueue q;
    owner.kernel = &kernel.k;
    owner.conn = &c.data;
    c.owner.onSend = [&](CConnectionData*) { return q.OnSendComplete(); };
    ASSERT_EQ(q.Create(&c.data, 3, &owner), 1);
    // Not connected yet: the kernel takes no send event for the slot.
    RunOnNk(kernel.k, [&] { EXPECT_TRUE(Queue(q, "early,")); });
    ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, c, "127.0.0.1", port));
    unsigned char echoed[64];
    c.owner.onRecv = [&](CConnectionData* conn, unsigned char*, unsigned) {
        return kernel.k.RecieveData(conn, echoed, sizeof(echoed), 0, 0);
    };
    RunOnNk(kernel.k, [&] {
        EXPECT_EQ(kernel.k.RecieveData(&c.data, echoed, sizeof(echoed), 0, 0), 1);
        q.Kick();
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.owner.Received() == "early,"; }));
    kernel.k.CloseConnection(&c.data);
    ASSERT_TRUE(c.owner.WaitFor("closing"));
    q.Destroy();
}
