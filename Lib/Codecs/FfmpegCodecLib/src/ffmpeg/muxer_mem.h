// Produces the same containers as the file muxer into memory buffers that
// the caller opens with BeginWriteBuf and takes with GetWriteBuf.
//
// Threading: one thread at a time per muxer; no lock.
#pragma once

#include <memory>
#include <vector>

#include "ffmpeg/muxer_core.h"
#include "mediacodec/container.h"

class CMuxerMem : public CMuxerMemBase {
public:
    CMuxerMem() = default;
    ~CMuxerMem() override;

    void Delete() override;
    bool BeginWriteBuf() override;
    int GetWriteBuf(uint8_t*& buffer) override;
    void FreeWriteBuf(uint8_t* buffer) override;
    bool WriteHeader() override;
    bool WriteFrame(const uint8_t* data, int size, int key, int64_t timeMs) override;
    bool WriteSound(const uint8_t* data, int size, int64_t timeMs) override;
    bool WriteTrailer() override;

    bool Create(const char* formatName, MUXER_PARAM* param);
    void Destroy();

    // Bytes FFmpeg writes, with seeks back (a trailer patching its header)
    // landing inside them.
    struct Output {
        std::vector<uint8_t> bytes;
        size_t pos = 0;
    };

private:
    void DropOutput();

    ffmpeg_mux::MuxerCore m_core{"CMuxerMem"};
    std::unique_ptr<Output> m_output;
};
