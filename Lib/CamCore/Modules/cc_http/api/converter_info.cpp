#include "cc_http/converter_info.h"

#include "log.h"

namespace cc_http_backend {

StreamQuality RequestStreamQuality(int requestQuality) {
    return requestQuality == 2 ? STREAM_QUALITY_MEDIUM : requestQuality == 3 ? STREAM_QUALITY_LOW : STREAM_QUALITY_HIGH;
}

cc_stream::ConverterInfo MakeConverterInfo(const REQUEST_VIDEO_EX& request, bool video, bool audio) {
    cc_stream::ConverterInfo info;
    if (request.zoomX > 100 || request.zoomY > 100 || request.zoomX + request.zoomSize > 100) {
        API_LOG(Error, "MakeConverterInfo") << "Failed to set zoom";
        info.key = cc_stream::StreamKey(utils::StreamId(), STREAM_QUALITY_HIGH, false);
        return info;
    }
    const StreamQuality quality = RequestStreamQuality(request.quality);
    const bool preview = request.videoCodec == 6 || request.videoCodec == 7;
    info.key = cc_stream::StreamKey(utils::StreamId(request.stream), quality, preview);
    if (video) {
        cc_stream::VideoOutputConvertedParams v;
        v.codec = request.videoCodec;
        v.width = request.width;
        v.height = request.height;
        v.fps = request.fps;
        v.bitrate = request.videoBitrate;
        v.gop = request.gop;
        v.csp = request.csp;
        info.video = v;
    }
    if (audio) {
        cc_stream::AudioOutputEncodedParams a;
        a.codec = request.audioCodec;
        a.format.sampleRate = request.audioSampleRate;
        a.format.channels = 1;
        a.format.sampleFormat = request.audioCodec == 3 ? 8 : 2;
        a.bitRate = request.audioBitrate;
        info.audio = a;
    }
    info.zoom.left = request.zoomX;
    info.zoom.top = request.zoomY;
    info.zoom.right = request.zoomX + request.zoomSize;
    info.zoom.bottom = 100;
    return info;
}

}  // namespace cc_http_backend
