// The control channel's dispatcher over fuzzer-made packets: command and
// payload from the input, on a relay connection processor whose client has
// no pool (a request for a data connection finds no slot).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <proxy_client/ProxyClient.h>
#include <proxy_client/ProxyClientProcessor.h>

namespace {

class NullUser : public CProxyClientProcessorBase {
public:
    int OnRecvOperationComplete(CConnectionData*, unsigned char*, unsigned int) override { return 0; }
    int OnSendOperationComplete(CConnectionData*) override { return 1; }
    void OnClosingConnection(CConnectionData*) override {}
};

class Client : public CProxyClientBase {
public:
    CProxyClientProcessorBase* AllocUserProxyClientProcessor() override { return new NullUser(); }
    void DeleteUserProxyClientProcessor(CProxyClientProcessorBase* p) override { delete p; }
    int GetProxyClientType() override { return 115; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once and kept to the end: they log, and the logger may be gone
    // before static objects would be destroyed.
    static CProxyClientProcessor* processor = [] {
        auto* p = new CProxyClientProcessor();
        p->Create(new Client(), new CConnectionData());
        return p;
    }();
    if (size < 4) return 0;
    uint32_t command = 0;
    std::memcpy(&command, data, 4);
    // Mostly the commands the channel knows.
    static const uint32_t kKnown[] = {104, 105, 106, 107, 108, 1001};
    if (command % 8 < 6) command = kKnown[command % 8];
    CProxyDataPacket& packet = processor->Control()->RecvPacket();
    packet.m_dwDataLen = 0;
    packet.SetCommand(command);
    if (!packet.Append(data + 4, static_cast<uint32_t>(size - 4))) return 0;
    processor->Control()->ProcessDataPacket();
    return 0;
}
