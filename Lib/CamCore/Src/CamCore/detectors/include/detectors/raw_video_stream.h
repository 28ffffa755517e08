// Frame dump files: records of {u32 length, i32 value, length bytes}, all
// little-endian, one after another with no header or trailer. A writer and
// a reader each own one buffered file; one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

class CWriteVideoStream {
public:
    CWriteVideoStream() = default;
    ~CWriteVideoStream() { CloseStreamFile(); }
    CWriteVideoStream(const CWriteVideoStream&) = delete;
    CWriteVideoStream& operator=(const CWriteVideoStream&) = delete;

    bool CreateStreamFile(const char* path);
    // A record that cannot be written whole is cut off again, so the file
    // always ends at a record boundary.
    bool WriteFrame(const uint8_t* data, uint32_t length, int32_t value);
    void CloseStreamFile();

private:
    FILE* file_ = nullptr;
};

class CReadVideoStream {
public:
    // Largest record accepted whatever the caller's buffer.
    static constexpr uint32_t kMaxFrameLength = 16u * 1024 * 1024;

    CReadVideoStream() = default;
    ~CReadVideoStream() { CloseStreamFile(); }
    CReadVideoStream(const CReadVideoStream&) = delete;
    CReadVideoStream& operator=(const CReadVideoStream&) = delete;

    bool OpenStreamFile(const char* path);
    // Reads the next record into buffer, which holds capacity bytes; a
    // record longer than capacity (or kMaxFrameLength) is refused before
    // its data is read. length and value keep what was read before a
    // failure.
    bool ReadFrame(uint8_t* buffer, uint32_t capacity, uint32_t& length, int32_t& value);
    void CloseStreamFile();

private:
    FILE* file_ = nullptr;
};
