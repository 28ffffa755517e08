// One LAN search answer, and the scan of DHAV packets in the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dhsdk/dhsdk_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DEVICE_NET_INFO_EX info;
    if (dhsdk::ReadSearchAnswer(reinterpret_cast<const char*>(data), size, &info)) {
        // Texts are read no further than their fields.
        volatile size_t n = strnlen(info.szDevName, sizeof(info.szDevName)) + strnlen(info.szIP, sizeof(info.szIP));
        (void)n;
    }
    dhsdk::DhavScanner scanner;
    scanner.Feed(data, size);
    std::vector<uint8_t> packet;
    uint8_t type;
    uint16_t stamp;
    while (scanner.Next(&packet, &type, &stamp))
        if (packet.size() < 32) __builtin_trap();
    return 0;
}
