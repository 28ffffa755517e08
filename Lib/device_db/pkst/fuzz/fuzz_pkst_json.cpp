// Any text as an event payload and as a stream description, and the
// description written back and read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pkst/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    utils::pkst::GetEventType(text);
    utils::pkst::StreamDesc desc;
    if (utils::pkst::GetStreamDescription(text, &desc)) {
        utils::pkst::StreamDesc again;
        if (!utils::pkst::GetStreamDescription(utils::pkst::SerializeStreamDescription(desc, true), &again))
            __builtin_trap();
        if (again.videoCodec != desc.videoCodec || again.eventTypes.size() > desc.eventTypes.size())
            __builtin_trap();
    }
    return 0;
}
