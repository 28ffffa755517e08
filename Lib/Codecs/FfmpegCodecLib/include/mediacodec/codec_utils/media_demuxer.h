// Reads a media file and hands out its video and audio packets merged in
// time order, times in ms, H.264/HEVC as Annex B (a container's samples are
// written out as Annex B once, each into a block of its own).
//
// Threading: none; a demuxer and the packets it hands out belong to one
// thread. Different demuxers may run on different threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <cc_streams/stream_params.h>
#include <utils/frame_block.h>

namespace codec_utils {

struct PacketTime {
    int64_t dts;  // ms, INT64_MIN unknown
    int64_t pts;
};

struct PacketSlice {
    enum MediaType { Video = 0, Audio = 1 };
    MediaType type;
    const uint8_t* data;  // valid until the next GetNextPacket, Open or Close
    int32_t size;
    PacketTime time;
    bool key;
    // Set when the packet was written out (as Annex B) into a block of its
    // own that data lies in: it stays valid as long as it is held.
    utils::FrameBlock block;
};

class MediaDemuxer {
public:
    explicit MediaDemuxer(const std::string& path);
    ~MediaDemuxer();
    MediaDemuxer(const MediaDemuxer&) = delete;
    MediaDemuxer& operator=(const MediaDemuxer&) = delete;

    // (Re)opens the file from the start.
    bool Open();
    void Close();
    std::optional<cc_stream::VideoParams> GetVideoInfo() const;
    std::optional<cc_stream::AudioParams> GetAudioInfo() const;
    std::optional<PacketSlice> GetNextPacket();

private:
    class Private;
    std::unique_ptr<Private> d;
};

}  // namespace codec_utils
