// Turns the raw pictures of one stream into one requested output: encoded
// video in any codec the codec library encodes, or raw pictures in another
// colour space ("raw", codec 32000). Every picture is first cropped to the
// zoom rectangle, scaled to the output size and converted by a video
// transform. Encoded output asks the hardware acceleration manager for an
// encoder acceleration first and falls back to software once.
//
// Threading: one owner drives a helper from one thread; no locks. Different
// helpers run in parallel. The output (m_pOutData, m_dwOutLen) stays valid
// until the next Encode, Create or Destroy.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <cc_streams/audio_output_params.h>
#include <cc_streams/frame_buffer.h>
#include <hwaccel/manager.h>
#include <mediacodec/video_codec.h>
#include <mediacodec/video_transform.h>

#include "MediaCodec/CodecLoader.h"
#include "MediaCodec/ResolutionZoomControl.h"

struct VIDEO_ENCODER_HELPER : VIDEO_ENCODER_INFO {
    VIDEO_ENCODER_HELPER() : VIDEO_ENCODER_INFO{-1, 0, 50, 0, 25} {}
    uint32_t rawCsp = 0;  // raw output colour space; 0: the input's
    cc_stream::AudioOutputEncodedParams audio;  // carried for the owners
    uint32_t csp = 0;     // input pictures
    uint32_t width = 0;
    uint32_t height = 0;
    CResolutionZoomControl zoom;  // part of the input, and the output size
};

struct TimingStat {
    int64_t sum = 0;
    int64_t max = std::numeric_limits<int64_t>::min();
    int64_t level = 0;
    int64_t overLevel = 0;
    int64_t count = 0;
    void Add(int64_t sample);
    void Reset();  // keeps the level
    double Average() const { return count ? static_cast<double>(sum) / count : 0.0; }
};

class CVideoEncoderHelper {
public:
    CVideoEncoderHelper();
    ~CVideoEncoderHelper();
    CVideoEncoderHelper(const CVideoEncoderHelper&) = delete;
    CVideoEncoderHelper& operator=(const CVideoEncoderHelper&) = delete;

    // The loader may clamp the request's bit rate and frame rate.
    bool Create(VIDEO_ENCODER_HELPER* request, const cc_hwaccel::Request& hwRequest);
    // key: non-zero asks for a key frame; on return 1 when the output is one.
    // The caller's picture is released as soon as it is no longer needed.
    bool Encode(boost::shared_ptr<CFrameBufferBase>& picture, uint32_t& key);
    // Bytes of a picture laid out as the request's csp, width and height.
    bool Encode(const uint8_t* picture, uint32_t& key);
    void Destroy() { CleanAll(); }
    void CleanAll();
    bool InitResizerEncoder(VIDEO_ENCODER_HELPER* request);
    bool SetupResizerEncoder(int unused, uint32_t width, uint32_t height, CVideoTransformBase::ZOOM_RECT* zoom);
    bool InitEncoded(VIDEO_ENCODER_HELPER* request, const cc_hwaccel::Request& hwRequest);
    void Reset();

    // Length of one raw picture; 0 for a colour space without a fixed layout.
    static uint32_t RawFrameLength(uint32_t csp, uint32_t width, uint32_t height);

    uint32_t m_bEncoded = 1;
    boost::shared_ptr<CVideoTransformBase> m_pTransform;
    std::shared_ptr<CVideoEncoderBase> m_pEncoder;
    cc_hwaccel::UnitPtr m_pHwUnit;
    std::vector<uint8_t> m_rawFrame;
    uint32_t m_dwFps = 0;
    uint32_t m_dwInCsp = 0;
    uint32_t m_dwInWidth = 0;
    uint32_t m_dwInHeight = 0;
    uint32_t m_dwOutCsp = 0;
    uint32_t m_dwTransformFlags = 0;  // CVideoTransformBase::Flags
    uint32_t m_dwOutWidth = 0;
    uint32_t m_dwOutHeight = 0;
    uint8_t* m_pEncodeBuf = nullptr;
    uint32_t m_dwEncodeBufLen = 0;
    uint32_t m_dwRawLen = 0;
    const uint8_t* m_pOutData = nullptr;
    uint32_t m_dwOutLen = 0;
    uint32_t m_dwInFrames = 0;
    uint32_t m_dwOutFrames = 0;
    uint32_t m_dwOutBytes = 0;
    TimingStat m_trStat;
    TimingStat m_encStat;
    TimingStat m_sumStat;

private:
    void WriteStatistics();
};
