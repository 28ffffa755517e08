// The control connection's dispatcher over a byte stream split at the
// input's own offsets: framed as the relay frames it, each packet dispatched
// until one is refused (where the relay closes the connection).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <NetworkKernel/DataPacket.h>
#include <proxy_client/ProxyControl.h>
#include <proxy_server/ProxyConnect.h>

#include "event_sink.h"

namespace {

struct Session : CProxySessionBase {
    void OnProcessServerConnect(const ProxyHttpLoginRequest&, long long, CProxySessionCallback*) override {}
    void OnServerReady(const ProxyHttpLoginRequest&) override {}
    void OnProcessClientConnect(const ProxyHttpLoginRequest&, CProxySessionCallback*) override {}
    void OnServerDisconnected(const ProxyHttpLoginRequest&, long long) override {}
    void OnClientDisconnected(const ProxyHttpLoginRequest&) override {}
};

// Payloads up to the JSON command's limit and a little more are framed;
// larger ones fail the framing, as the relay's reader fails them.
constexpr long kDataBuffer = CProxyProcessorServerControl::kMaxJsonCommand + 16;

struct Framer : CPacketReciever {
    void GetPayloadLength(unsigned char* header, long long* length) override {
        *length = proxy_client::ReadU32(header + 4);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte sets the split: chunks of 1 to 256 bytes.
    const size_t step = static_cast<size_t>(data[0]) + 1;
    ++data;
    --size;
    static std::vector<unsigned char> header(8), payload(kDataBuffer);
    Framer framer;
    framer.Init(8, kDataBuffer, header.data(), payload.data());
    EventSink sink;
    Session session;
    CProxyDataPacket packet;
    packet.Create(8, 16, 1);
    std::vector<unsigned char> chunk;
    for (size_t at = 0; at < size; at += step) {
        chunk.assign(data + at, data + std::min(size, at + step));
        framer.HandleRcvdData(chunk.data(), static_cast<long>(chunk.size()));
        while (framer.ReadPacket() == 1) {
            const uint32_t length = static_cast<uint32_t>(framer.PayloadLength());
            packet.m_dwDataLen = 0;
            packet.SetCommand(proxy_client::ReadU32(header.data()));
            packet.Append(payload.data(), length);
            if (CProxyProcessorServerControl::DispatchServerPacket(packet, 4242, &session, &sink) ==
                CProxyProcessorServerControl::Received::kRefused)
                return 0;
        }
        if (framer.IsFailed()) return 0;
    }
    return 0;
}
