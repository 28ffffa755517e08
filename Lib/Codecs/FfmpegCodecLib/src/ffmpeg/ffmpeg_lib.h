// The FFmpeg side of the codec library: the process-wide registry and its
// lock, the tables between the system's ids and FFmpeg's, the factories
// behind the exported functions, and the owner of one FFmpeg packet.
//
// Threading: the tables are constant. The registry's recursive lock
// serialises opening and closing codecs across the library and guards walks
// over FFmpeg's codec list.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

#include <set>
#include <string>
#include <vector>

#include <utils/mutex.h>

#include "mediacodec/media_codec.h"

class CMainFFmpegLib : public utils::ThreadMutex {
public:
    void InitCodecLib();
    void EnumSupportedCodecs();
    void EnumSupportedOutFormats();
    void EnumSupportedInputFormats();
    // Null with a warning when the name is unknown or names another codec id.
    const AVCodec* FindCodec(AVCodecID codecId, const char* codecName, uint32_t encoder);
    // By long name; where this FFmpeg build's long names differ from the
    // system's, the system's names map to the build's short names.
    const AVOutputFormat* FindOutFormat(const char* longName);
    const AVInputFormat* FindInFormat(const char* longName);
    std::vector<int> GetFfmpegSupportedVideoEncoders() const;
    std::vector<int> GetFfmpegSupportedAudioEncoders() const;
};

CMainFFmpegLib& GetMainFfmpegCodecLib();
void InitFfmpegCodecLib();

// Scoped hold of the registry lock.
class FfmpegLibLocker {
public:
    explicit FfmpegLibLocker(bool lockNow = true) : mutex_(GetMainFfmpegCodecLib()) {
        if (lockNow)
            Lock();
    }
    ~FfmpegLibLocker() { Unlock(); }
    void Lock() {
        if (!locked_) {
            mutex_.Lock();
            locked_ = true;
        }
    }
    void Unlock() {
        if (locked_) {
            mutex_.Unlock();
            locked_ = false;
        }
    }
    FfmpegLibLocker(const FfmpegLibLocker&) = delete;
    FfmpegLibLocker& operator=(const FfmpegLibLocker&) = delete;

private:
    utils::ThreadMutex& mutex_;
    bool locked_ = false;
};

// Tables (constant, no lock).
// A buffer of `size` bytes that is an anonymous mapping of its own, aligned
// to a huge page (and offered huge pages), unmapped when its last reference
// goes; zeroed, like fresh pages. Null when it cannot be mapped. Pictures
// made from malloc instead are carved out of whatever free space others left
// in the heap, and hold it there as long as they live.
AVBufferRef* NewMappedBuffer(size_t size);

AVCodecID GetFFmpegVideoCodecId(int type);  // AV_CODEC_ID_NONE: none
const char* GetFFmpegVideoEncoderName(int type);
const char* GetFFmpegVideoDecoderName(int type);
int GetVideoTypeFromFFmpegId(int codecId);  // -1: none
AVCodecID GetFFmpegAudioCodecId(int type);  // AV_CODEC_ID_NONE: none
const char* GetFFmpegAudioEncoderName(int type);
const char* GetFFmpegAudioDecoderName(int type);
// For stream information: G.726 and ids without an entry give -1.
int GetAudioTypeFromFFmpegId(int codecId);
// 1 << FFmpeg sample-format number, 0 outside 0 to 9.
uint32_t GetSampleFormatId(int ffmpegSampleFormat);
AVPixelFormat GetFFmpegPixelFormat(uint32_t csp);
AVPixelFormat GetFFmpegPixelFormat(AVCodecID codecId, uint32_t csp);
uint32_t GetInternalPixelFormat(AVPixelFormat fmt);
uint32_t GetCspForHwFFmpegPixelFormat(AVPixelFormat fmt);
const char* GetMuxerFormatName(int container);
const char* GetDemuxerMemFormatName(int format);

// Stream queries the demuxers share, over an open container (nullptr when
// none is open). Stream type: 1 video, 2 audio, 0 other or no such stream.
// A stream without a sample format reports noSampleFormat.
int GetStreamTypeOf(const AVFormatContext* container, int stream);
bool GetVideoStreamInfoOf(const AVFormatContext* container, int stream, int* codecType);
bool GetAudioStreamInfoOf(const AVFormatContext* container, int stream, int* codecType, AUDIO_FORMAT* format,
                          uint32_t noSampleFormat);

// Bytes of one tightly packed picture. For 4:2:0 it is never less than what
// FFmpeg's packed layout needs, so odd sizes fit.
uint32_t GetRawPictureSize(uint32_t csp, uint32_t width, uint32_t height);

// Largest picture a decoder accepts in either direction: a stream cannot
// make it allocate without bound.
constexpr int kMaxPictureDimension = 4096;

std::set<int> GetFFmpegSupportedVideoEncoders();
std::set<int> GetFFmpegSupportedAudioEncoders();

CVideoEncoderBase* NewFFmpegVideoEncoder(int type, uint32_t csp, const std::string& name, int unused);
CVideoDecoderBase* NewFFmpegVideoDecoder(int type, uint32_t csp, const std::string& name, int unused);
CAudioEncoderBase* NewFFmpegAudioEncoder(int type);
CAudioDecoderBase* NewFFmpegAudioDecoder(int type);
CAudioResamplerBase* NewFFmpegAudioResampler();
CMuxerMemBase* NewFFmpegMuxerMem(int container, MUXER_PARAM* param);
CMuxerFileBase* NewFFmpegMuxerFile(int container, MUXER_PARAM* param, const char* path);
CDemuxerMemBase* NewFFmpegDemuxerMem(int format, CDemuxerMemCallback* callback);
CDemuxerFileBase* NewFFmpegDemuxerFile();
boost::shared_ptr<CVideoTransformBase> NewFFmpegVideoTransform(uint32_t inCsp, int inWidth, int inHeight,
                                                               const CVideoTransformBase::CROP_RECT& crop,
                                                               uint32_t outCsp, int outWidth, int outHeight,
                                                               uint32_t flags);

void SetFfmpegLogLevel(const std::string& level);

// Hides the password of any URL in a line FFmpeg logs ("scheme://user:pw@").
std::string RedactUrlPasswords(const std::string& line);

// One FFmpeg packet plus who must free what.
class FfmpegAvPacket {
public:
    FfmpegAvPacket();
    ~FfmpegAvPacket();
    FfmpegAvPacket(const FfmpegAvPacket&) = delete;
    FfmpegAvPacket& operator=(const FfmpegAvPacket&) = delete;

    AVPacket* GetAvPacket() { return packet_; }
    void SetValid(bool valid) { valid_ = valid; }
    bool IsValid() const { return valid_; }
    // Takes over the source's buffers (shallow copy).
    void SetPacket(AVPacket* source, bool ownsData);
    void Release();
    // Fills the record; returns the key flag.
    uint32_t GetDemuxerPacket(DEMUXER_PACKET* out) const;

private:
    AVPacket* packet_;
    bool valid_ = false;
    bool ownsData_ = false;
};
