#include "detectors/raw_video_stream.h"

#include <unistd.h>

#include "md_log.h"

namespace {

void PutLe(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}

uint32_t GetLe(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

}  // namespace

bool CWriteVideoStream::CreateStreamFile(const char* path) {
    CloseStreamFile();
    file_ = path ? std::fopen(path, "wb") : nullptr;
    if (!file_) {
        MD_LOG(Error) << "CWriteVideoStream::CreateFile: create file " << (path ? path : "(null)") << " error!";
        return false;
    }
    return true;
}

bool CWriteVideoStream::WriteFrame(const uint8_t* data, uint32_t length, int32_t value) {
    if (!file_) {
        MD_LOG(Warning) << "CWriteVideoStream::WriteFrame: file not exists!";
        return false;
    }
    const long start = std::ftell(file_);
    auto fail = [&](const char* step) {
        MD_LOG(Error) << "CWriteVideoStream::WriteFrame: write " << step << " error!";
        // Cut the partial record off, so that a reader never meets it.
        if (start >= 0 && std::fflush(file_) == 0 && ftruncate(fileno(file_), start) == 0)
            std::fseek(file_, start, SEEK_SET);
        return false;
    };
    uint8_t header[8];
    PutLe(header, length);
    PutLe(header + 4, uint32_t(value));
    if (std::fwrite(header, 4, 1, file_) != 1) return fail("0");
    if (std::fwrite(header + 4, 4, 1, file_) != 1) return fail("1");
    if (length && (!data || std::fwrite(data, length, 1, file_) != 1)) return fail("2");
    return true;
}

void CWriteVideoStream::CloseStreamFile() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool CReadVideoStream::OpenStreamFile(const char* path) {
    CloseStreamFile();
    file_ = path ? std::fopen(path, "rb") : nullptr;
    if (!file_) {
        MD_LOG(Error) << "CReadVideoStream::OpenStreamFile: open file " << (path ? path : "(null)") << " error!";
        return false;
    }
    return true;
}

bool CReadVideoStream::ReadFrame(uint8_t* buffer, uint32_t capacity, uint32_t& length, int32_t& value) {
    if (!file_) {
        MD_LOG(Warning) << "CReadVideoStream::ReadFrame: file not exists!";
        return false;
    }
    uint8_t field[4];
    if (std::fread(field, 4, 1, file_) != 1) {
        MD_LOG(Error) << "CReadVideoStream::ReadFrame: read length error!";
        return false;
    }
    length = GetLe(field);
    if (std::fread(field, 4, 1, file_) != 1) {
        MD_LOG(Error) << "CReadVideoStream::ReadFrame: read value error!";
        return false;
    }
    value = int32_t(GetLe(field));
    if (length > capacity || length > kMaxFrameLength) {
        MD_LOG(Error) << "CReadVideoStream::ReadFrame: frame of " << length << " bytes does not fit the buffer of "
                      << capacity << " bytes";
        return false;
    }
    if (length && (!buffer || std::fread(buffer, length, 1, file_) != 1)) {
        MD_LOG(Error) << "CReadVideoStream::ReadFrame: read data error!";
        return false;
    }
    return true;
}

void CReadVideoStream::CloseStreamFile() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}
