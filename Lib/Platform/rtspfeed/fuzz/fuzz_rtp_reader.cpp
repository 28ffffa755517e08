// The bytes of an RTSP connection, RTP and RTCP interleaved among its
// messages, fed to the reader's buffer in chunks the fuzzer's first byte
// sizes; every RTCP packet (the odd channels), and the whole input as one
// datagram, through the RTCP reader. A packet's bytes stay inside what was
// read, what the demuxer is given of RTCP parses again without anything
// added, and only a valid BYE naming the camera's source says goodbye.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "interleaved.h"
#include "rtcp.h"
#include "rtp_video.h"

namespace {

const uint32_t kCamera = 0x1234abcd;

void CheckRtcp(const uint8_t* data, size_t size) {
    const rtspfeed::RtcpFacts facts = rtspfeed::ReadRtcp(data, size, true, kCamera);
    if ((facts.goodbye || facts.otherGoodbye) && !facts.valid) __builtin_trap();
    if (rtspfeed::ReadRtcp(data, size, false, 0).goodbye) __builtin_trap();
    if (!facts.valid) return;
    std::vector<uint8_t> copy(data, data + size);
    const size_t kept = rtspfeed::KeepForDemuxer(copy.data(), copy.size(), true, kCamera);
    if (kept > size) __builtin_trap();
    if (kept == 0) return;
    const rtspfeed::RtcpFacts again = rtspfeed::ReadRtcp(copy.data(), kept, true, kCamera);
    if (!again.valid || again.otherGoodbye || again.goodbye != facts.goodbye) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckRtcp(data, size);
    if (size == 0) return 0;
    const size_t chunk = 1 + data[0];
    rtspfeed::InterleavedBuffer buffer(4096);
    for (size_t at = 1; at < size;) {
        size_t room = 0;
        uint8_t* space = buffer.Space(&room);
        if (room == 0) break;  // a message that fills the buffer: the session ends it
        const size_t n = std::min(std::min(room, chunk), size - at);
        std::memcpy(space, data + at, n);
        buffer.Filled(n);
        at += n;
        for (rtspfeed::InterleavedBuffer::Item it = buffer.Next(); it.kind != rtspfeed::InterleavedBuffer::kNone;
             it = buffer.Next()) {
            if (it.kind == rtspfeed::InterleavedBuffer::kBad) return 0;
            if (it.kind != rtspfeed::InterleavedBuffer::kPacket) continue;
            if (it.channel & 1) {
                CheckRtcp(it.data, it.size);
                continue;
            }
            rtspfeed::RtpHeader h;
            if (rtspfeed::ParseRtp(it.data, it.size, &h) &&
                (h.payload < it.data || h.payload + h.size > it.data + it.size))
                __builtin_trap();
        }
    }
    return 0;
}
