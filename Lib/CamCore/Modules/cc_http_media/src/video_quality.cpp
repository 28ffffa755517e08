#include "cc_http_media/video_quality.h"

#include <cmath>

#include "media_log.h"

namespace cc_http_backend {
namespace {

using Q = VideoQualitySettings;

// Rows from the largest source (0) to the smallest (5); columns high,
// medium, low.
const Q kResolutions_4_3[6][3] = {
    {{2048, 1536, 10500, 25, 50}, {1400, 1050, 5000, 20, 40}, {1024, 768, 1300, 10, 20}},
    {{1600, 1200, 8000, 25, 50}, {1280, 960, 4000, 20, 40}, {800, 600, 800, 10, 20}},
    {{1920, 1080, 6500, 25, 50}, {1152, 864, 3500, 20, 40}, {768, 576, 750, 10, 20}},
    {{1400, 1050, 6000, 25, 50}, {1024, 768, 2600, 20, 40}, {864, 480, 500, 10, 20}},
    {{1280, 960, 5000, 25, 50}, {800, 600, 1600, 20, 40}, {384, 288, 200, 10, 20}},
    {{1152, 864, 4000, 25, 50}, {768, 576, 1500, 20, 40}, {320, 240, 150, 10, 20}},
};

const Q kResolutions_16_9[6][3] = {
    {{3840, 2160, 14000, 10, 20}, {1920, 1080, 3500, 10, 20}, {768, 576, 1000, 10, 20}},
    {{3200, 1800, 14000, 15, 30}, {1600, 900, 3500, 15, 30}, {960, 540, 900, 10, 20}},
    {{2560, 1440, 12000, 20, 40}, {1280, 720, 3000, 20, 40}, {864, 480, 700, 10, 20}},
    {{1920, 1080, 8500, 25, 50}, {768, 576, 2000, 20, 40}, {640, 360, 400, 10, 20}},
    {{1600, 900, 6000, 25, 50}, {960, 540, 1700, 20, 40}, {384, 288, 300, 10, 20}},
    {{1280, 720, 3800, 25, 50}, {864, 480, 1400, 20, 40}, {480, 272, 200, 10, 20}},
};

int Column(VideoQualitySettings::Type type) {
    int idx = ToIdx(type);
    return idx < 0 ? 0 : idx > 2 ? 2 : idx;  // only the three types are valid
}

}  // namespace

int ToIdx(VideoQualitySettings::Type type) { return 2 - int(type); }

VideoQualitySettings quality(VideoQualitySettings::Type type) { return kResolutions_16_9[3][Column(type)]; }

void CalculateQuality(cc_stream::Size source, VideoQualitySettings::Type sourceType,
                      VideoQualitySettings::Type requestedType, VideoQualitySettings& result) {
    if (source.width == 0 || source.height == 0)
        source = cc_stream::Size{1280, 720};
    const double r = double(source.width) / double(source.height);
    const bool wide = std::fabs(r - 4.0 / 3.0) > std::fabs(r - 16.0 / 9.0);
    const Q(*table)[3] = wide ? kResolutions_16_9 : kResolutions_4_3;
    const int sourceColumn = Column(sourceType);
    int row = 5;
    for (int i = 0; i < 5; ++i)
        if (table[i][sourceColumn].width <= source.width) {
            row = i;
            break;
        }
    const int column = Column(requestedType);
    result = table[row][column];
    MEDIA_LOG(Debug, "CalculateQuality") << "ratio=" << (wide ? "[16:9]" : "[3:4]") << ", q_idx=" << column
                                         << ", best_q=" << row << ", resolution=" << result.width << "x"
                                         << result.height << ", kbps=" << result.bitrate << ", fps=" << result.fps
                                         << ", gop=" << result.gop << " for camera res=" << source.width << "x"
                                         << source.height << " and q_idx=" << sourceColumn;
    if (requestedType == sourceType) {
        result.width = source.width;
        result.height = source.height;
    }
}

const AudioSettings& audioSettings(Codecs::Audio::Type type) {
    static const AudioSettings amrNbSettings{12200, 8000};
    static const AudioSettings aacSettings{32000, 16000};
    static const AudioSettings mp3Settings{32000, 44100};
    static const AudioSettings pcmSettings{64000, 8000};
    static const AudioSettings noAudioSettings{0, 0};
    switch (type) {
        case Codecs::Audio::AMRNB: return amrNbSettings;
        case Codecs::Audio::AAC: return aacSettings;
        case Codecs::Audio::MP3: return mp3Settings;
        case Codecs::Audio::PCMU:
        case Codecs::Audio::PCMA: return pcmSettings;
        default: return noAudioSettings;
    }
}

void ClientVideoRequestQualitySettings::UseDefaultVideoCodecs() {
    videoCodecs.push_back(Codecs::Video::H264);
    videoCodecs.push_back(Codecs::Video::FLV);
}

void ClientVideoRequestQualitySettings::UseDefaultAudioCodecs() { audioCodecs.push_back(Codecs::Audio::MP3); }

void ClientVideoRequestQualitySettings::DumpRequest() const {
    const char* op = "DumpRequest";
    MEDIA_LOG(Debug, op) << "-------------------------------";
    MEDIA_LOG(Debug, op) << "Client request: quality =" << int(quality);
    MEDIA_LOG(Debug, op) << "videoCodecs (" << videoCodecs.size() << " total):";
    for (int32_t c : videoCodecs)
        MEDIA_LOG(Debug, op) << Codecs::Video::ToString(c);
    MEDIA_LOG(Debug, op) << "audioCodecs (" << audioCodecs.size() << " total):";
    for (Codecs::Audio::Type c : audioCodecs)
        MEDIA_LOG(Debug, op) << Codecs::Audio::ToString(c);
    MEDIA_LOG(Debug, op) << "-------------------------------";
}

}  // namespace cc_http_backend
