#include "pushed_audio.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "rtcp.h"

namespace rtspfeed {

namespace {
const int kIoSize = 65536;

void FreeIo(AVIOContext*& io) {
    if (!io) return;
    av_freep(&io->buffer);
    avio_context_free(&io);
}
}  // namespace

std::string SdpWithoutVideo(const std::string& sdp) {
    std::istringstream lines(sdp);
    std::string out, line;
    bool video = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 2, "m=") == 0) video = line.compare(0, 8, "m=video ") == 0;
        if (!video && !line.empty()) out += line + "\r\n";
    }
    return out;
}

PushedAudio::~PushedAudio() {
    if (ic_) avformat_close_input(&ic_);
    FreeIo(io_);
    av_packet_free(&packet_);
}

int PushedAudio::ReadText(void* opaque, uint8_t* buf, int size) {
    Text* t = static_cast<Text*>(opaque);
    const size_t n = std::min(size_t(size), t->text->size() - t->at);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, t->text->data() + t->at, n);
    t->at += n;
    return int(n);
}

int PushedAudio::Read(void* opaque, uint8_t* buf, int size) {
    PushedAudio* self = static_cast<PushedAudio*>(opaque);
    if (!self->pending_) return AVERROR(EAGAIN);  // it has had this packet: nothing more until the next
    const size_t n = std::min(size_t(size), self->pendingSize_);
    std::memcpy(buf, self->pending_, n);
    self->pending_ = nullptr;
    return int(rtspfeed::ReadableByDemuxer(buf, n, size_t(size)));
}

int PushedAudio::WriteBack(void* opaque, uint8_t* buf, int size) {
    PushedAudio* self = static_cast<PushedAudio*>(opaque);
    return self->write_ ? self->write_(buf, size) : size;
}

int PushedAudio::Open(const std::string& sdp, const std::string& name, Write write, AVIOInterruptCB interrupt) {
    write_ = std::move(write);
    packet_ = av_packet_alloc();
    Text text{&sdp, 0};
    AVIOContext* sdpIo =
        avio_alloc_context(static_cast<uint8_t*>(av_malloc(kIoSize)), kIoSize, 0, &text, &ReadText, nullptr, nullptr);
    io_ = avio_alloc_context(static_cast<uint8_t*>(av_malloc(kIoSize)), kIoSize, 1, this, &Read, &WriteBack, nullptr);
    ic_ = avformat_alloc_context();
    if (!packet_ || !sdpIo || !io_ || !ic_) {
        FreeIo(sdpIo);
        return AVERROR(ENOMEM);
    }
    ic_->interrupt_callback = interrupt;
    ic_->pb = sdpIo;
    ic_->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "sdp_flags", "custom_io", 0);
    // The packets come in the connection's order.
    av_dict_set(&opts, "reorder_queue_size", "0", 0);
    const int err = avformat_open_input(&ic_, name.c_str(), av_find_input_format("sdp"), &opts);
    av_dict_free(&opts);
    FreeIo(sdpIo);
    if (err < 0) return err;  // the demuxer freed the context
    ic_->pb = io_;
    stream_ = av_find_best_stream(ic_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    return 0;
}

}  // namespace rtspfeed
