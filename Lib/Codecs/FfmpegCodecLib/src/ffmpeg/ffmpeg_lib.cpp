#include "ffmpeg/ffmpeg_lib.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>

#include "ffmpeg/audio_encoder.h"
#include "mc_log.h"
#include "utils/secret_text.h"

namespace ffmpeg_lib_detail {

struct VideoEntry {
    int type;
    AVCodecID id;
    const char* encoder;
    const char* decoder;
};

// Type 1 has names but no id: its factories refuse it before the names.
const VideoEntry kVideoTable[] = {
    {1, AV_CODEC_ID_NONE, "libxvid", "mpeg4"},
    {3, AV_CODEC_ID_FLV1, "flv", "flv"},
    {4, AV_CODEC_ID_MPEG4, "mpeg4", "mpeg4"},
    {5, AV_CODEC_ID_H263, "h263", "h263"},
    {6, AV_CODEC_ID_MJPEG, "mjpeg", "mjpeg"},
    {7, AV_CODEC_ID_MJPEG, "mjpeg", "mjpeg"},
    {8, AV_CODEC_ID_H264, "libx264", "h264"},
    {9, AV_CODEC_ID_HEVC, "libx265", "hevc"},
};

struct AudioEntry {
    int type;
    AVCodecID id;
    const char* encoder;
    const char* decoder;
};

const AudioEntry kAudioTable[] = {
    {0, AV_CODEC_ID_AMR_NB, "libopencore_amrnb", "libopencore_amrnb"},
    {1, AV_CODEC_ID_AMR_WB, "libopencore_amrwb", "libopencore_amrwb"},
    {3, AV_CODEC_ID_AAC, "aac", "aac"},
    {4, AV_CODEC_ID_MP3, "libmp3lame", "mp3"},
    {5, AV_CODEC_ID_ADPCM_G726, "g726", "g726"},
    {6, AV_CODEC_ID_ADPCM_G726, "g726", "g726"},
    {7, AV_CODEC_ID_ADPCM_G726, "g726", "g726"},
    {8, AV_CODEC_ID_ADPCM_G726, "g726", "g726"},
    {100, AV_CODEC_ID_PCM_MULAW, "pcm_mulaw", "pcm_mulaw"},
    {101, AV_CODEC_ID_PCM_ALAW, "pcm_alaw", "pcm_alaw"},
    {102, AV_CODEC_ID_PCM_U16LE, "pcm_u16le", "pcm_u16le"},
    {103, AV_CODEC_ID_PCM_S16LE, "pcm_s16le", "pcm_s16le"},
    {104, AV_CODEC_ID_ADPCM_IMA_WAV, "adpcm_ima_wav", "adpcm_ima_wav"},
    {501, AV_CODEC_ID_PCM_S16BE, "pcm_s16be", "pcm_s16be"},
};

const VideoEntry* FindVideo(int type) {
    for (const auto& e : kVideoTable)
        if (e.type == type)
            return &e;
    return nullptr;
}

const AudioEntry* FindAudio(int type) {
    for (const auto& e : kAudioTable)
        if (e.type == type)
            return &e;
    return nullptr;
}

// The system's container long names, and the short names of the same
// formats for FFmpeg builds whose long names read differently.
struct FormatAlias {
    const char* longName;
    const char* shortName;
};

const FormatAlias kOutFormats[] = {
    {"FLV format", "flv"},
    {"MP4 (MPEG-4 Part 14)", "mp4"},
    {"WebM file format", "webm"},
    {"3GP format", "3gp"},
    {"3GP2 format", "3g2"},
    {"AVI (Audio Video Interleaved)", "avi"},
    {"MPEG-2 transport stream format", "mpegts"},
};

const FormatAlias kInFormats[] = {
    {"WAV format", "wav"},
    {"ASF format", "asf"},
};

const char* ShortNameFor(const FormatAlias* table, size_t n, const char* longName) {
    for (size_t i = 0; i < n; ++i)
        if (std::strcmp(table[i].longName, longName) == 0)
            return table[i].shortName;
    return nullptr;
}

bool IsOwnEncoder(const AVCodec* c) {
    return av_codec_is_encoder(c) && avcodec_find_encoder_by_name(c->name) == c;
}

bool IsOwnDecoder(const AVCodec* c) {
    return av_codec_is_decoder(c) && avcodec_find_decoder_by_name(c->name) == c;
}

void EnumSection(const char* header, AVMediaType type, bool encoders) {
    MC_TRACE(orv_log_logger__ffmpeg, "EnumSupportedCodecs: " << header);
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it)) {
        if (c->type != type)
            continue;
        if (encoders ? !IsOwnEncoder(c) : !IsOwnDecoder(c))
            continue;
        MC_TRACE(orv_log_logger__ffmpeg,
                 "EnumSupportedCodecs: CodecId = " << c->id << ", codecName = " << c->name);
    }
}

std::vector<int> SupportedEncoders(AVMediaType type) {
    std::vector<int> ids;
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it))
        if (c->type == type && IsOwnEncoder(c))
            ids.push_back(c->id);
    return ids;
}

// FFmpeg's own log, with URL passwords masked before anything is printed.
void RedactingLogCallback(void* avcl, int level, const char* fmt, va_list vl) {
    if (level > av_log_get_level())
        return;
    static thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof(line), &printPrefix);
    std::string text = RedactUrlPasswords(line);
    std::fputs(text.c_str(), stderr);
}

}  // namespace ffmpeg_lib_detail

using namespace ffmpeg_lib_detail;

CMainFFmpegLib& GetMainFfmpegCodecLib() {
    static CMainFFmpegLib lib;
    return lib;
}

namespace {
// Built when the library loads, as the registry must outlive every codec; the
// redacting log is in place before anything can open a URL.
CMainFFmpegLib& g_ffmpegLibAtLoad = (av_log_set_callback(RedactingLogCallback), GetMainFfmpegCodecLib());
}  // namespace

void InitFfmpegCodecLib() {
    GetMainFfmpegCodecLib().InitCodecLib();
}

void CMainFFmpegLib::InitCodecLib() {
    MC_TRACE(orv_log_logger__ffmpeg, "CVideoEncoder: Register codec lib!");
    // Codecs, formats and filters register themselves in this FFmpeg; only
    // the log needs setting up.
    av_log_set_callback(RedactingLogCallback);
    EnumSupportedCodecs();
    EnumSupportedOutFormats();
    EnumSupportedInputFormats();
}

void CMainFFmpegLib::EnumSupportedCodecs() {
    FfmpegLibLocker lock;
    EnumSection("-----------VIDEO ENCODERS--------------", AVMEDIA_TYPE_VIDEO, true);
    EnumSection("-----------VIDEO DECODERS--------------", AVMEDIA_TYPE_VIDEO, false);
    EnumSection("-----------AUDIO ENCODERS--------------", AVMEDIA_TYPE_AUDIO, true);
    EnumSection("-----------AUDIO DECODERS--------------", AVMEDIA_TYPE_AUDIO, false);
}

void CMainFFmpegLib::EnumSupportedOutFormats() {
    MC_TRACE(orv_log_logger__ffmpeg, "EnumSupportedOutFormats: -----------OUT FORMATS--------------");
    void* it = nullptr;
    while (const AVOutputFormat* f = av_muxer_iterate(&it)) {
        MC_TRACE(orv_log_logger__ffmpeg,
                 "EnumSupportedOutFormats: name = " << f->name << ", longName = "
                                                    << (f->long_name ? f->long_name : "")
                                                    << (f->extensions ? " ext = " : " no ext")
                                                    << (f->extensions ? f->extensions : ""));
    }
}

void CMainFFmpegLib::EnumSupportedInputFormats() {
    MC_TRACE(orv_log_logger__ffmpeg, "EnumSupportedInputFormats: -----------INPUT FORMATS--------------");
    void* it = nullptr;
    while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
        MC_TRACE(orv_log_logger__ffmpeg, "EnumSupportedInputFormats: name = "
                                             << f->name << ", longName = " << (f->long_name ? f->long_name : ""));
    }
}

const AVCodec* CMainFFmpegLib::FindCodec(AVCodecID codecId, const char* codecName, uint32_t encoder) {
    const char* name = codecName ? codecName : "";
    const AVCodec* c = encoder ? avcodec_find_encoder_by_name(name) : avcodec_find_decoder_by_name(name);
    if (c && c->id == codecId)
        return c;
    MC_WARN(orv_log_logger__ffmpeg, "FindCodec: Can't find codec " << (c ? 1 : 0) << ". CodecId = " << codecId
                                                                    << ", codecName = " << name
                                                                    << ", Encoder = " << encoder);
    return nullptr;
}

const AVOutputFormat* CMainFFmpegLib::FindOutFormat(const char* longName) {
    if (!longName)
        return nullptr;
    void* it = nullptr;
    while (const AVOutputFormat* f = av_muxer_iterate(&it))
        if (f->long_name && std::strcmp(f->long_name, longName) == 0)
            return f;
    if (const char* shortName = ShortNameFor(kOutFormats, std::size(kOutFormats), longName))
        return av_guess_format(shortName, nullptr, nullptr);
    return nullptr;
}

const AVInputFormat* CMainFFmpegLib::FindInFormat(const char* longName) {
    if (!longName)
        return nullptr;
    void* it = nullptr;
    while (const AVInputFormat* f = av_demuxer_iterate(&it))
        if (f->long_name && std::strcmp(f->long_name, longName) == 0)
            return f;
    if (const char* shortName = ShortNameFor(kInFormats, std::size(kInFormats), longName))
        return av_find_input_format(shortName);
    return nullptr;
}

std::vector<int> CMainFFmpegLib::GetFfmpegSupportedVideoEncoders() const {
    return SupportedEncoders(AVMEDIA_TYPE_VIDEO);
}

std::vector<int> CMainFFmpegLib::GetFfmpegSupportedAudioEncoders() const {
    return SupportedEncoders(AVMEDIA_TYPE_AUDIO);
}

namespace {

void UnmapBuffer(void* length, uint8_t* block) { munmap(block, reinterpret_cast<size_t>(length)); }

}  // namespace

AVBufferRef* NewMappedBuffer(size_t size) {
    constexpr size_t kHugePage = size_t(2) << 20;
    constexpr size_t kPage = 4096;
    const size_t length = (size + kPage - 1) & ~(kPage - 1);
    void* area = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start)
        munmap(area, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + length), start + kHugePage - aligned);
    auto* block = reinterpret_cast<uint8_t*>(aligned);
    madvise(block, length, MADV_HUGEPAGE);
    AVBufferRef* ref = av_buffer_create(block, size, &UnmapBuffer, reinterpret_cast<void*>(length), 0);
    if (!ref)
        munmap(block, length);
    return ref;
}

AVCodecID GetFFmpegVideoCodecId(int type) {
    const VideoEntry* e = FindVideo(type);
    return e ? e->id : AV_CODEC_ID_NONE;
}

const char* GetFFmpegVideoEncoderName(int type) {
    if (const VideoEntry* e = FindVideo(type))
        return e->encoder;
    MC_WARN(orv_log_logger__ffmpeg, "GetFFmpegVideoEncoderName " << type << " failed!");
    return nullptr;
}

const char* GetFFmpegVideoDecoderName(int type) {
    if (const VideoEntry* e = FindVideo(type))
        return e->decoder;
    MC_WARN(orv_log_logger__ffmpeg, "GetFFmpegVideoDecoderName " << type << " failed!");
    return nullptr;
}

int GetVideoTypeFromFFmpegId(int codecId) {
    switch (codecId) {
    case AV_CODEC_ID_H263: return 5;
    case AV_CODEC_ID_MJPEG: return 7;
    case AV_CODEC_ID_MPEG4: return 4;
    case AV_CODEC_ID_FLV1: return 3;
    case AV_CODEC_ID_H264: return 8;
    case AV_CODEC_ID_HEVC: return 9;
    default: return -1;
    }
}

AVCodecID GetFFmpegAudioCodecId(int type) {
    const AudioEntry* e = FindAudio(type);
    return e ? e->id : AV_CODEC_ID_NONE;
}

const char* GetFFmpegAudioEncoderName(int type) {
    if (const AudioEntry* e = FindAudio(type))
        return e->encoder;
    MC_WARN(orv_log_logger__ffmpeg, "GetFFmpegAudioEncoderName " << type << " failed!");
    return nullptr;
}

const char* GetFFmpegAudioDecoderName(int type) {
    if (const AudioEntry* e = FindAudio(type))
        return e->decoder;
    MC_WARN(orv_log_logger__ffmpeg, "GetFFmpegAudioDecoderName " << type << " failed!");
    return nullptr;
}

int GetAudioTypeFromFFmpegId(int codecId) {
    if (codecId == AV_CODEC_ID_ADPCM_G726)
        return -1;
    for (const auto& e : kAudioTable)
        if (e.id == codecId)
            return e.type;
    return -1;
}

uint32_t GetSampleFormatId(int ffmpegSampleFormat) {
    if (ffmpegSampleFormat < 0 || ffmpegSampleFormat > 9)
        return 0;
    return 1u << ffmpegSampleFormat;
}

int GetStreamTypeOf(const AVFormatContext* container, int stream) {
    if (!container || stream < 0 || static_cast<unsigned>(stream) >= container->nb_streams)
        return 0;
    switch (container->streams[stream]->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: return 1;
    case AVMEDIA_TYPE_AUDIO: return 2;
    default: return 0;
    }
}

bool GetVideoStreamInfoOf(const AVFormatContext* container, int stream, int* codecType) {
    if (GetStreamTypeOf(container, stream) != 1)
        return false;
    if (codecType)
        *codecType = GetVideoTypeFromFFmpegId(container->streams[stream]->codecpar->codec_id);
    return true;
}

bool GetAudioStreamInfoOf(const AVFormatContext* container, int stream, int* codecType, AUDIO_FORMAT* format,
                          uint32_t noSampleFormat) {
    if (GetStreamTypeOf(container, stream) != 2)
        return false;
    const AVCodecParameters* p = container->streams[stream]->codecpar;
    if (codecType)
        *codecType = GetAudioTypeFromFFmpegId(p->codec_id);
    if (format) {
        format->sampleRate = p->sample_rate > 0 ? static_cast<uint32_t>(p->sample_rate) : 0;
        format->channels = p->ch_layout.nb_channels > 0 ? static_cast<uint32_t>(p->ch_layout.nb_channels) : 0;
        format->sampleFormat = p->format == AV_SAMPLE_FMT_NONE ? noSampleFormat : GetSampleFormatId(p->format);
    }
    return true;
}

AVPixelFormat GetFFmpegPixelFormat(uint32_t csp) {
    switch (csp) {
    case CSP_YV12:
    case CSP_I420: return AV_PIX_FMT_YUV420P;
    case CSP_YUY2: return AV_PIX_FMT_YUYV422;
    case CSP_BGR24: return AV_PIX_FMT_BGR24;
    case CSP_RGB24: return AV_PIX_FMT_RGB24;
    case CSP_BGRA: return AV_PIX_FMT_BGRA;
    case CSP_NV12: return AV_PIX_FMT_NV12;
    default: return AV_PIX_FMT_NONE;
    }
}

AVPixelFormat GetFFmpegPixelFormat(AVCodecID codecId, uint32_t csp) {
    if (csp == CSP_YV12 || csp == CSP_YUY2) {
        MC_WARN(orv_log_logger__ffmpeg, "GetFFmpegPixelFormat " << csp << " failed!");
        return AV_PIX_FMT_NONE;
    }
    if (csp == CSP_I420)
        return codecId == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    return GetFFmpegPixelFormat(csp);
}

uint32_t GetInternalPixelFormat(AVPixelFormat fmt) {
    switch (fmt) {
    case AV_PIX_FMT_YUV420P: return CSP_I420;
    case AV_PIX_FMT_YUYV422: return CSP_YUY2;
    case AV_PIX_FMT_RGB24: return CSP_RGB24;
    case AV_PIX_FMT_BGR24: return CSP_BGR24;
    case AV_PIX_FMT_NV12: return CSP_NV12;
    case AV_PIX_FMT_BGRA: return CSP_BGRA;
    default: return 0;
    }
}

uint32_t GetCspForHwFFmpegPixelFormat(AVPixelFormat) {
    return 0;
}

const char* GetMuxerFormatName(int container) {
    if (container >= 1 && container <= 7)
        return kOutFormats[container - 1].longName;
    MC_WARN(orv_log_logger__ffmpeg, "GetMuxerFormatName " << container << " failed!");
    return nullptr;
}

const char* GetDemuxerMemFormatName(int format) {
    switch (format) {
    case 1: return "WAV format";
    case 2: return "ASF format";
    default: return "unknown";
    }
}

uint32_t GetRawPictureSize(uint32_t csp, uint32_t w, uint32_t h) {
    switch (csp) {
    case CSP_YV12:
    case CSP_I420: {
        uint32_t size = w * h + (((h / 2) + 1) & ~1u) * ((w + 2) & ~3u);
        // Odd sizes carry a chroma sample for the last half column and row.
        uint32_t packed = w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
        return size > packed ? size : packed;
    }
    case CSP_YUY2: return 2 * w * h;
    case CSP_BGR24:
    case CSP_RGB24: return 3 * w * h;
    case CSP_BGRA: return 4 * w * h;
    default: return 0;
    }
}

std::set<int> GetFFmpegSupportedVideoEncoders() {
    FfmpegLibLocker lock;
    std::vector<int> ids = GetMainFfmpegCodecLib().GetFfmpegSupportedVideoEncoders();
    lock.Unlock();
    std::set<int> types;
    for (int id : ids) {
        int type = GetVideoTypeFromFFmpegId(id);
        if (type >= 0)
            types.insert(type);
    }
    return types;
}

std::set<int> GetFFmpegSupportedAudioEncoders() {
    FfmpegLibLocker lock;
    std::vector<int> ids = GetMainFfmpegCodecLib().GetFfmpegSupportedAudioEncoders();
    lock.Unlock();
    std::set<int> types;
    for (int id : ids) {
        // Only what an audio encoder can be created for: callers pick their
        // output from this list.
        if (CAudioEncoder::AcceptedInputFormats(id) == 0)
            continue;
        if (id == AV_CODEC_ID_ADPCM_G726) {
            types.insert({5, 6, 7, 8});
            continue;
        }
        int type = GetAudioTypeFromFFmpegId(id);
        if (type >= 0)
            types.insert(type);
    }
    return types;
}

void SetFfmpegLogLevel(const std::string& level) {
    static const struct {
        const char* name;
        int level;
    } kLevels[] = {
        {"trace", AV_LOG_TRACE},     {"debug", AV_LOG_DEBUG}, {"verbose", AV_LOG_VERBOSE},
        {"info", AV_LOG_INFO},       {"warning", AV_LOG_WARNING}, {"error", AV_LOG_ERROR},
        {"fatal", AV_LOG_FATAL},     {"panic", AV_LOG_PANIC}, {"quiet", AV_LOG_QUIET},
    };
    for (const auto& l : kLevels)
        if (level == l.name) {
            av_log_set_level(l.level);
            return;
        }
}

std::string RedactUrlPasswords(const std::string& line) { return utils::MaskUrlPasswordsInText(line, "****"); }

FfmpegAvPacket::FfmpegAvPacket() : packet_(av_packet_alloc()) {}

FfmpegAvPacket::~FfmpegAvPacket() {
    Release();
    av_packet_free(&packet_);
}

void FfmpegAvPacket::SetPacket(AVPacket* source, bool ownsData) {
    Release();
    av_packet_move_ref(packet_, source);
    ownsData_ = ownsData;
    valid_ = true;
}

void FfmpegAvPacket::Release() {
    if (!valid_)
        return;
    if (ownsData_) {
        // Data the owner allocated itself, outside any reference-counted buffer.
        if (!packet_->buf)
            av_free(packet_->data);
        packet_->data = nullptr;
        packet_->size = 0;
        ownsData_ = false;
    }
    av_packet_unref(packet_);
    valid_ = false;
}

uint32_t FfmpegAvPacket::GetDemuxerPacket(DEMUXER_PACKET* out) const {
    out->data = packet_->data;
    out->size = packet_->size > 0 ? static_cast<uint32_t>(packet_->size) : 0;
    out->streamIndex = packet_->stream_index;
    out->pts = packet_->pts;
    out->dts = packet_->dts;
    out->key = packet_->flags & AV_PKT_FLAG_KEY ? 1 : 0;
    return out->key;
}
