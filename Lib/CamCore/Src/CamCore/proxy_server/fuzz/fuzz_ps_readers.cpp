// The readers of a server's packets: the first input byte picks the
// command, the rest is the payload.
#include <cstddef>
#include <cstdint>

#include <proxy_server/CamCoreEventRead.h>

#include "event_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const uint32_t kCommands[] = {50, 52, 53, 54, 150, 151, 0};
    CProxyDataPacket packet;
    packet.Create(8, 16, 1);
    packet.SetCommand(kCommands[data[0] % 7]);
    packet.m_dwDataLen = 0;
    packet.Append(data + 1, static_cast<uint32_t>(size - 1));
    EventSink sink;
    if (packet.Command() == 50) {
        CCamCoreInfoRead info;
        info.ParseDataPacket(&packet);
    } else if (packet.Command() == 0) {
        CVideoStreamInfoRead streams;
        if (streams.ParseStreamsInfo(&packet)) streams.GetStreamInfo(static_cast<int>(streams.GetStreamCount()) - 1);
    } else {
        CCamCoreEventRead::ReadCamCoreEvent(&packet, &sink);
    }
    return 0;
}
