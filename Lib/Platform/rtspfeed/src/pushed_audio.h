// The sound of a live session whose pictures the library reads itself:
// libavformat's SDP demuxer over the sound media alone, handed the packets
// of their channels one at a time as the session takes them (it reads
// nothing by itself), and giving its frames back at once. Its receiver
// reports go out through `write`. The codec parameters are the SDP's.
//
// Threading: none; the session's reader thread owns it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace rtspfeed {

class PushedAudio {
public:
    using Write = std::function<int(const uint8_t* data, int size)>;

    PushedAudio() = default;
    ~PushedAudio();
    PushedAudio(const PushedAudio&) = delete;
    PushedAudio& operator=(const PushedAudio&) = delete;

    // sdp: the session part and the sound media. 0, or an AVERROR.
    int Open(const std::string& sdp, const std::string& name, Write write, AVIOInterruptCB interrupt);
    AVFormatContext* Context() const { return ic_; }
    // The best sound stream of the SDP, -1 without one.
    int Stream() const { return stream_; }

    // Hands over one RTP or RTCP packet of the sound's channels (RTCP
    // without its sender reports) and calls frame(packet) for each frame the
    // demuxer gives for it. 0, AVERROR_EOF once every sound stream has said
    // goodbye, or another AVERROR of the demuxer.
    template <class F>
    int Push(const uint8_t* data, size_t size, F&& frame) {
        pending_ = data;
        pendingSize_ = size;
        for (;;) {
            const int err = av_read_frame(ic_, packet_);
            if (err == AVERROR(EAGAIN)) break;
            if (err < 0) {
                pending_ = nullptr;
                return err;
            }
            frame(*packet_);
            av_packet_unref(packet_);
        }
        pending_ = nullptr;
        return 0;
    }

private:
    static int Read(void* opaque, uint8_t* buf, int size);
    static int WriteBack(void* opaque, uint8_t* buf, int size);
    struct Text {
        const std::string* text;
        size_t at;
    };
    static int ReadText(void* opaque, uint8_t* buf, int size);

    AVFormatContext* ic_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    Write write_;
    const uint8_t* pending_ = nullptr;  // the packet handed over, until the demuxer reads it
    size_t pendingSize_ = 0;
};

// The SDP text without its video media (the session part and the rest).
std::string SdpWithoutVideo(const std::string& sdp);

}  // namespace rtspfeed
