// Any file through CReadVideoStream::ReadFrame: records are read until one
// fails; lengths beyond the buffer are refused before any data is read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "detectors/raw_video_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char path[] = "/tmp/fuzz_frame_dump.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 0;
    if (size && write(fd, data, size) != ssize_t(size)) {
        close(fd);
        unlink(path);
        return 0;
    }
    close(fd);
    CReadVideoStream reader;
    if (reader.OpenStreamFile(path)) {
        std::vector<uint8_t> buffer(4096);
        uint32_t length = 0;
        int32_t value = 0;
        for (int i = 0; i < 1000 && reader.ReadFrame(buffer.data(), uint32_t(buffer.size()), length, value); ++i) {
            if (length > buffer.size()) abort();
        }
    }
    reader.CloseStreamFile();
    unlink(path);
    return 0;
}
