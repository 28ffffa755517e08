#include "device_db/smt.h"

#include <cstring>

#include <boost/make_shared.hpp>
#include <stdexcept>

#include "device_db/stream_drivers.h"
#include "utils/url.h"

namespace smt {

namespace {

uint32_t SmtLe32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

const char kVideoQuery[] =
    "Video=0&EnableVideo=1&EnableSystem=0&EnableAlarm=0&EnableVideoLoss=0&EnableOnline=0&EnableBackupDevice=0";
const char kAudioQuery[] =
    "Audio=0&EnableVideo=0&EnableSystem=0&EnablePFrame=0&EnableMotion=0&EnableAlarm=0&EnableVideoLoss=0&"
    "EnableOnline=0&EnableBackupDevice=0";

}  // namespace

MediaStreamDemuxer::MediaStreamDemuxer(unsigned long maxPayload) {
    SetMaxHeaderSize(kFrameHeaderSize);
    SetMaxDataSize(maxPayload);
}

bool MediaStreamDemuxer::ProcessHeader(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                                       unsigned long* dataSize) {
    if (size < kFrameHeaderSize) return false;
    std::memcpy(header_, data, kFrameHeaderSize);
    if (std::memcmp(header_, "3297", 4) != 0 || header_[4] != kFrameHeaderSize)
        throw std::runtime_error("Failed to parse SMT frame header");
    *headerSize = kFrameHeaderSize;
    *dataSize = (SmtLe32(header_ + 12) >> 1) & 0xFFFFFF;
    return true;
}

int64_t MediaStreamDemuxer::FrameTimeMs() const {
    const uint32_t t = SmtLe32(header_ + 6);
    const uint32_t low = uint32_t(header_[10]) | uint32_t(header_[11]) << 8;
    const int32_t seconds = static_cast<int32_t>(((t >> 15) & 0xFFFF) << 16 | low);
    return int64_t(seconds) * 1000 + ((t >> 1) & 0x3FF);
}

void MediaStreamDemuxer::ProcessData(const unsigned char* data, unsigned long size) {
    const int64_t time = FrameTimeMs();
    switch (header_[5]) {
        case 1:
        case 2: WriteVideoFrame(data, size, header_[5] == 1, time); break;
        case 5: WriteAudioFrame(data, size, time); break;
        case 6: NotifyMotion(time); break;
        default: break;
    }
}

Protocol::Protocol() : device_db::MediaOnlyProtocol({"smt"}) {}

boost::shared_ptr<device_db::media::Source> Protocol::GetMediaSource(const device_db::media::SourceSettings& settings) {
    http_base::StreamSettings s(settings);
    const utils::Url url(s.url, true);
    s.url = utils::BuildUrl("http", url.UserInfo(), url.Host(), url.Port(), "GetStream.cgi", kVideoQuery, "");
    boost::shared_ptr<MediaStreamDemuxer> video(new MediaStreamDemuxer(kVideoPayloadCapacity));
    video->videoParams = cc_stream::VideoParams(8, 0, 0);
    s.videoDemuxer = video;
    if (s.audio_enabled) {
        s.audio_url = utils::BuildUrl("http", url.UserInfo(), url.Host(), url.Port(), "GetStream.cgi", kAudioQuery, "");
        boost::shared_ptr<MediaStreamDemuxer> audio(new MediaStreamDemuxer(kAudioPayloadCapacity));
        audio->audioParams = cc_stream::AudioParams(100, 8000, 1, 0);
        s.audioDemuxer = audio;
    }
    s.motionDetectorCtl = boost::make_shared<http_base::MotionDetectorCtlBase>("smt");
    return boost::shared_ptr<device_db::media::Source>(new http_base::MediaSource(s));
}

}  // namespace smt
