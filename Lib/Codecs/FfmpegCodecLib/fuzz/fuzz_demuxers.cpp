// Feeds arbitrary container bytes to the demuxers.
//
// Input: byte 0 picks the demuxer (0 the file demuxer over a scratch file,
// 1 the memory demuxer as WAV, 2 as ASF); the rest is the container.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "mediacodec/media_codec.h"

namespace {

class Touch : public CDemuxerFileCallback, public CDemuxerMemCallback {
public:
    void OnPacket(DEMUXER_PACKET* p) override {
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < p->size; i += 31)
            sum = sum + p->data[i];
    }
    void OnVideoStream(int, int) override {}
    void OnAudioStream(int, int, AUDIO_FORMAT* f) override {
        volatile uint32_t x = f->sampleRate + f->channels + f->sampleFormat;
        (void)x;
    }
};

std::string ScratchPath() {
    return "/tmp/fuzz_demuxers_" + std::to_string(getpid()) + ".bin";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::InitCodecLibQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    Touch touch;
    int which = data[0] % 3;
    if (which == 0) {
        std::string path = ScratchPath();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return 0;
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
        CDemuxerFileBase* d = MediaCodec_DemuxerFile(0);
        if (d->Open(path.c_str(), &touch)) {
            for (int i = 0; i < d->GetStreamCount(); ++i) {
                int codec = 0;
                AUDIO_FORMAT fmt{};
                d->GetStreamType(i);
                d->GetVideoStreamInfo(i, &codec);
                d->GetAudioStreamInfo(i, &codec, &fmt);
            }
            for (int n = 0; n < 2000 && d->ReadNextFrame(); ++n) {
            }
        }
        delete d;
        return 0;
    }
    CDemuxerMemBase* d = MediaCodec_DemuxerMem(which, &touch);
    if (!d)
        return 0;
    d->WriteData(data + 1, uint32_t(size - 1));
    // Destroying ends the input: the reader takes what is left, then stops.
    d->Delete();
    return 0;
}
