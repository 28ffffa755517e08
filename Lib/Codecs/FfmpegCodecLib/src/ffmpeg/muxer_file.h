// Writes encoded video frames and audio chunks into a container file
// (FLV, MP4, WebM, 3GP, 3GP2, AVI, MPEG-TS) with millisecond timestamps.
//
// Threading: one thread at a time per muxer; no lock.
#pragma once

#include <string>

#include "ffmpeg/muxer_core.h"
#include "mediacodec/container.h"

class CMuxerFile : public CMuxerFileBase {
public:
    CMuxerFile();
    ~CMuxerFile() override;

    void Delete() override;
    bool WriteHeader() override;
    bool WriteFrame(const uint8_t* data, int size, int key, int64_t timeMs) override;
    bool WriteSound(const uint8_t* data, int size, int64_t timeMs) override;
    bool WriteTrailer() override;
    int GetFileSize() override;

    bool Create(const char* fileName, const char* formatName, MUXER_PARAM* param);
    void Destroy();
    void FlushFile();

private:
    ffmpeg_mux::MuxerCore m_core{"CMuxerFile"};
    std::string m_fileName;
    int32_t m_nFlushCounter = 0;
    int32_t m_nExtraByte = 0;
    int64_t m_nAudioClock = 0;
};
