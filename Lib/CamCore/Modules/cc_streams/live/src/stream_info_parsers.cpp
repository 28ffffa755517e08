#include "cc_streams/stream_info_parsers.h"

#include <flv/hevc.h>
#include <utils/codec/mp3.h>

#include "cc_streams/stream_format.h"

namespace cc_stream {

#undef PV_LOG  // a source built in the same unit has its own
#define PV_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<ParseVideoStreamInfo> "
#define PA_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<ParseAudioStreamInfo> "

bool ParseVideoStreamInfo::Parse(int codec, const unsigned char* data, unsigned size) {
    const char* name = nullptr;
    bool ok = false;
    switch (codec) {
    case 9:
        name = "H265";
        PV_LOG(Trace) << "H265 len = " << size << " parse begin";
        ok = data && size && hevc::GetPictureSizeFromBitstream(data, size, info.width, info.height);
        break;
    case 8:
        name = "H264";
        PV_LOG(Trace) << "H264 len = " << size << " parse begin";
        ok = data && ParseH264Frame(data, size, &info);
        break;
    case 4:
        name = "MPEG4";
        PV_LOG(Trace) << "MPEG4 parse begin";
        ok = data && ParseMPEG4Frame(data, size, &info);
        break;
    case 6:
    case 7:
        name = "MJPEG";
        PV_LOG(Trace) << "MJPEG parse begin";
        ok = data && ParseJPEGFrame(data, size, &info);
        break;
    case 3:
        PV_LOG(Trace) << "FLV parse begin";
        info.width = 640;
        info.height = 480;
        PV_LOG(Debug) << "VIDORE ZORUV PATCH FLV res = " << "640" << " x " << "480";
        return true;
    default: return false;
    }
    uint64_t held = 0;
    if (ok)
        PV_LOG(Debug) << name << " res = " << info.width << " x " << info.height;
    else if (!keyFrame)
        PV_LOG(Debug) << name << " parse failed" << (source.empty() ? "" : " (" + source + ")")
                      << ": the picture size comes from a key frame or from the stream's parameters";
    else if (!failures || failures->Allow(&held))
        PV_LOG(Warning) << name << " parse failed" << (source.empty() ? "" : " (" + source + ")")
                        << ": its key frame gives no picture size, so its pictures are neither shown nor recorded; "
                           "check the camera's video codec settings" << utils::LogRepeats(held);
    return ok;
}

bool ParseAudioStreamInfo::Parse(int codec, const unsigned char* data, unsigned size) {
    if (codec != 4) return false;
    PA_LOG(Trace) << "MP3 len = " << size << " parse begin";
    utils::codec::mp3::Info i{};
    if (!data || !utils::codec::mp3::ParseHeader(data, size, i)) {
        PA_LOG(Error) << "MP3 parse failed";
        return false;
    }
    version = uint32_t(i.versionId);
    layer = uint32_t(i.layerNo);
    channels = uint32_t(i.channelCount);
    bitrate = uint32_t(i.bitsPerSecond);
    sample_rate = uint32_t(i.samplesPerSecond);
    samples_per_frame = uint32_t(i.samplesPerFrame);
    frame_length = uint32_t(i.frameBytes);
    PA_LOG(Debug) << "MP3 version = " << version << " layer = " << layer << " sample_rate = " << sample_rate
                  << " samples_per_frame = " << samples_per_frame << " bitrate = " << bitrate
                  << " channels = " << channels << " frameLength = " << frame_length;
    return true;
}

}  // namespace cc_stream
