// Media made at test time by the ffmpeg program, and what ffmpeg itself
// decodes from it, to hold the library's output against.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kvtest/kvtest.h>

#include "mediacodec/codec_utils/media_demuxer.h"
#include "mediacodec/media_codec.h"

namespace mctest {

// Runs ffmpeg with the arguments (after -y -hide_banner -loglevel error);
// fails the test when it exits non-zero.
void Ffmpeg(const std::vector<std::string>& args);

// WorkDir()/name, made once per test run (and cached by name) by ffmpeg from
// the input arguments followed by the encoder arguments.
std::string MakeMedia(const std::string& name, const std::vector<std::string>& input,
                      const std::vector<std::string>& encode);

// Path of a testsrc2 clip made once per test run and cached by name.
// 'encode' holds the encoder arguments, e.g. {"-c:v", "libx264"}.
std::string MakeClip(const std::string& name, const std::string& size, int frames,
                     const std::vector<std::string>& encode);

// MD5 (hex) of every picture ffmpeg decodes from the file, in order
// (framemd5), optionally converted to pixFmt first.
std::vector<std::string> FrameMd5(const std::string& path, const std::string& pixFmt = "",
                                  const std::vector<std::string>& extra = {});

// The pictures ffmpeg decodes from the file, converted to pixFmt, each
// frameSize bytes.
std::vector<std::vector<uint8_t>> RawFrames(const std::string& path, const std::string& pixFmt, size_t frameSize,
                                            const std::vector<std::string>& extra = {});

std::string Md5Hex(const uint8_t* data, size_t size);

// Every video packet of the file, as the demuxer hands them out.
struct Packet {
    std::vector<uint8_t> data;
    bool key;
    int64_t pts;
};
std::vector<Packet> VideoPackets(const std::string& path);

// Runs ffprobe (after -v error) and returns what it printed; fails the test
// when it exits non-zero.
std::string Ffprobe(const std::vector<std::string>& args);

// ffprobe's answer for the first video stream, "key=value" lines.
std::string Probe(const std::string& path, const std::string& entries);

// A video decoder released through its own calls.
struct VideoDecoderDeleter {
    void operator()(CVideoDecoderBase* d) const {
        d->DestroyDecoder();
        d->Delete();
    }
};
using VideoDecoderPtr = std::unique_ptr<CVideoDecoderBase, VideoDecoderDeleter>;

// A decoder of the type, created for pictures of csp at w x h; the test
// fails when either step does.
VideoDecoderPtr MakeVideoDecoder(int type, uint32_t csp, uint32_t w, uint32_t h);

// A picture held in a plain byte vector.
class VecFrame : public CFrameBufferBase {
public:
    explicit VecFrame(std::vector<uint8_t> b, uint32_t c = CSP_I420, uint32_t w = 0, uint32_t h = 0)
        : bytes(std::move(b)) {
        csp = c;
        width = w;
        height = h;
    }
    uint8_t* GetAddr() override { return bytes.data(); }
    const uint8_t* GetAddr() const override { return bytes.data(); }
    std::vector<uint8_t> bytes;
};

// testsrc2 pictures as ffmpeg converts them to pixFmt (cached per arguments).
std::vector<std::vector<uint8_t>> SourcePictures(int width, int height, int frames, const std::string& pixFmt);

// A scratch directory shared by the whole test run.
const std::string& WorkDir();

}  // namespace mctest
