// The exported interface of the codec library: factories for every codec,
// container and transform, chosen by the system's codec type ids.
//
// Threading: every function may be called from any thread. Objects come back
// owned by the caller and are released with their own Delete (a file demuxer
// by deleting it); the transform comes back as a shared pointer. Factories
// never throw: they log and return null.
#pragma once

#include <boost/shared_ptr.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <mediacodec/audio_codec.h>
#include <mediacodec/codec_types.h>
#include <mediacodec/container.h>
#include <mediacodec/video_codec.h>
#include <mediacodec/video_transform.h>

// Initialises FFmpeg (every call) and the H.264/JPEG side (once); always 1.
int MediaCodec_Create(MediaCodecCallback* callback);
// Releases nothing: the library stays usable.
void MediaCodec_Destroy();

CVideoEncoderBase* MediaCodec_VideoEncoder(int type, const std::string& name);
CVideoEncoderBase* MediaCodec_VideoEncoder_H264(int type, const std::string& name);
CVideoDecoderBase* MediaCodec_VideoDecoder(int type, const std::string& name);
CVideoDecoderBase* MediaCodec_VideoDecoder_H264(const std::string& name);
CVideoDecoderBase* MediaCodec_VideoDecoder_H265(const std::string& name);
CVideoDecoderBase* MediaCodec_VideoDecoder_JPEG();

CAudioEncoderBase* MediaCodec_AudioEncoder(int type);
CAudioDecoderBase* MediaCodec_AudioDecoder(int type);
CAudioResamplerBase* MediaCodec_AudioResampler();

// Container numbers: 1 FLV, 2 MP4, 3 WebM, 4 3GP, 5 3GP2, 6 AVI, 7 MPEG-TS.
CMuxerMemBase* MediaCodec_MuxerMem(int container, MUXER_PARAM* param);
CMuxerFileBase* MediaCodec_MuxerFile(int container, MUXER_PARAM* param, const char* path);
// Formats: 1 WAV, 2 ASF.
CDemuxerMemBase* MediaCodec_DemuxerMem(int format, CDemuxerMemCallback* callback);
CDemuxerFileBase* MediaCodec_DemuxerFile(int unused);

// No hardware codecs exist: always null.
CVideoEncoderBase* HwAccelVideoEncoder_H264(const std::string& name);
CVideoDecoderBase* HwAccelVideoDecoder_H264(const std::string& name);

// flags: a set of CVideoTransformBase::Flags.
boost::shared_ptr<CVideoTransformBase> MediaCodec_VideoTransform(
    uint32_t inCsp, int inWidth, int inHeight, CVideoTransformBase::ZOOM_RECT* zoom,
    uint32_t outCsp, int outWidth, int outHeight, uint32_t flags = 0);
bool MediaCodec_VideoTransformCheckSize(int width, int height);

std::set<int> MediaCodec_GetSupportedVideoEncoders();
std::set<int> MediaCodec_GetSupportedAudioEncoders();
std::map<int, std::vector<std::string>> MediaCodec_GetSupportedVideoHwAccel();
// FFmpeg level names: "trace", "debug", "verbose", "info", "warning",
// "error", "fatal", "panic", "quiet"; anything else changes nothing.
void MediaCodec_SetFfmpegLogLevel(const std::string& level);
