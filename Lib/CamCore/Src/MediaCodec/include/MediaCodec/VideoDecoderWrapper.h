// Video decoders of the core. VideoDecoderWrapper makes a codec-library
// decoder for a codec, a size and a wished colour space, with a hardware
// acceleration first when the manager grants one and the decoder really
// delivers hardware surfaces, otherwise in software; it holds the decoder and
// the acceleration unit together so that a hardware channel is held exactly
// as long as its decoder lives. CVideoDecoderHelper is a small owner on top
// of it for archive playback: YV12 pictures, one compressed picture per call.
//
// Threading: a wrapper's decoder is driven by one thread at a time (its
// holder's); no locks. The decoder's frame pool calls the helper's
// FreeBuffer from inside Decode, on the same thread.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include <cc_streams/frame_buffer.h>
#include <hwaccel/manager.h>
#include <mediacodec/video_codec.h>

class VideoDecoderWrapper {
public:
    struct Params {
        int32_t codec = -1;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t csp = 0;  // wished output colour space
        CFrameBufferStreamCallback* callback = nullptr;  // not owned
        // When the decoder cannot deliver csp: true takes its default
        // colour space, false refuses the decoder.
        bool allowCspChange = false;
    };

    // Empty on failure (logged).
    static boost::shared_ptr<VideoDecoderWrapper> Create(const Params& params, const cc_hwaccel::Request& request);

    VideoDecoderWrapper(boost::shared_ptr<CVideoDecoderBase> decoder, uint32_t csp, cc_hwaccel::UnitPtr unit);
    // The decoder goes first, then the unit, so the channel returns after its user.
    ~VideoDecoderWrapper();
    VideoDecoderWrapper(const VideoDecoderWrapper&) = delete;
    VideoDecoderWrapper& operator=(const VideoDecoderWrapper&) = delete;

    cc_hwaccel::UnitPtr hwUnit;
    boost::shared_ptr<CVideoDecoderBase> decoder;
    uint32_t csp;
};

class CVideoDecoderHelper : public CFrameBufferStreamCallback {
public:
    CVideoDecoderHelper() = default;
    ~CVideoDecoderHelper() override;

    bool Create(int codec, uint32_t width, uint32_t height, const cc_hwaccel::Request& request);
    // True with a picture in m_pOutFrame, or with m_bNoPicture 1 when the
    // input was taken without a picture; false on a decoder error.
    bool Decode(const uint8_t* data, uint32_t length);
    void Destroy();

    bool FreeBuffer() override;
    void Clear() override { ClearOutFrame(); }
    void ClearOutFrame() { m_pOutFrame.reset(); }

    uint32_t m_dwWidth = 0;
    uint32_t m_dwHeight = 0;
    boost::shared_ptr<VideoDecoderWrapper> m_pWrapper;
    boost::shared_ptr<CFrameBufferBase> m_pOutFrame;
    uint32_t m_dwCsp = 0;
    uint32_t m_bNoPicture = 0;
};
