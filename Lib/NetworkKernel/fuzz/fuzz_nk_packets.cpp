// A stream of length-prefixed packets (8-byte header: u32 command, u32
// length) cut into chunks where the fuzzer says: the packets must be those
// of the same stream handed over whole, and no payload may run past the
// data buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "NetworkKernel/DataPacket.h"

namespace {

class Parser : public CPacketReciever {
protected:
    void GetPayloadLength(unsigned char* header, long long* len) override {
        uint32_t l;
        std::memcpy(&l, header + 4, 4);
        *len = l;
    }
};

std::vector<std::string> Parse(const std::string& stream, const std::vector<size_t>& cuts, bool* failed) {
    static std::vector<unsigned char> header(8), data(4096);
    Parser p;
    p.Init(8, static_cast<long>(data.size()), header.data(), data.data());
    std::vector<std::string> out;
    std::string copy = stream;
    size_t from = 0;
    std::vector<size_t> bounds = cuts;
    bounds.push_back(copy.size());
    for (size_t to : bounds) {
        if (to < from) continue;
        p.HandleRcvdData(reinterpret_cast<unsigned char*>(&copy[0]) + from, static_cast<long>(to - from));
        while (p.ReadPacket()) {
            if (p.PayloadLength() > static_cast<long long>(data.size())) __builtin_trap();
            out.push_back(std::string(reinterpret_cast<char*>(header.data()), 8) +
                          std::string(reinterpret_cast<char*>(data.data()), static_cast<size_t>(p.PayloadLength())));
        }
        from = to;
    }
    *failed = p.IsFailed();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte: how many cut points follow (each one byte, scaled).
    const size_t ncuts = data[0] % 16;
    if (size < 1 + ncuts) return 0;
    const std::string stream(reinterpret_cast<const char*>(data + 1 + ncuts), size - 1 - ncuts);
    std::vector<size_t> cuts;
    size_t at = 0;
    for (size_t i = 0; i < ncuts; ++i) {
        at += data[1 + i];
        cuts.push_back(at > stream.size() ? stream.size() : at);
    }
    bool wholeFailed = false, cutFailed = false;
    const std::vector<std::string> whole = Parse(stream, {}, &wholeFailed);
    const std::vector<std::string> cut = Parse(stream, cuts, &cutFailed);
    if (whole != cut || wholeFailed != cutFailed) __builtin_trap();
    return 0;
}
