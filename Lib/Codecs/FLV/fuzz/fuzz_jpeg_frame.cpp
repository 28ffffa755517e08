// JPEG frames of any bytes through ParseJPEGFrame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "flv/stream_parse_info.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::freopen("/dev/null", "w", stderr);  // the parser's own failure lines
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> copy(data, data + size);
    STREAM_PARSE_INFO info{0, 0, false};
    if (ParseJPEGFrame(copy.data(), unsigned(copy.size()), &info)) {
        volatile unsigned sink = info.width + info.height;
        (void)sink;
    }
    return 0;
}
