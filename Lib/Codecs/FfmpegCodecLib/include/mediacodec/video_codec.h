// Abstract video encoder and decoder of the codec library.
//
// Threading: one codec object is driven by one thread at a time; different
// objects may work in parallel. Pictures a decoder delivers may be released
// on any thread. Objects are released with DestroyEncoder/DestroyDecoder,
// then Delete (they were allocated inside the library).
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>

#include <cc_streams/frame_buffer.h>
#include <mediacodec/codec_types.h>

// Video decoder results.
enum : int {
    VIDEO_DECODE_OK = 0,
    VIDEO_DECODE_FAILED = 2,
    VIDEO_DECODE_NO_PICTURE = 3,
    VIDEO_DECODE_POOL_EXHAUSTED = 4,
    VIDEO_DECODE_SIZE_CHANGED = 5,
};

class CVideoEncoderBase {
public:
    virtual ~CVideoEncoderBase() = default;
    virtual void Delete() = 0;
    virtual uint32_t GetColorspaces() = 0;
    virtual uint32_t GetEncodeModes() = 0;
    virtual uint32_t GetDefaultColorspace() = 0;
    virtual uint32_t GetMaxOutFrameLength(uint32_t width, uint32_t height) = 0;
    // bitRate in bit/s; encodeMode 0 means 1.
    virtual bool CreateEncoder(uint32_t csp, uint32_t width, uint32_t height, uint32_t fps,
                               uint32_t bitRate, uint32_t reserved, uint32_t encodeMode,
                               int keyInterval) = 0;
    virtual bool IsCreated() = 0;
    virtual uint32_t GetCurrentEncodeMode() = 0;
    virtual uint32_t GetCurrentColorspace() = 0;
    virtual void DestroyEncoder() = 0;
    // Bytes written (0: nothing for this picture), negative on failure; *key
    // tells whether the output is a key frame.
    virtual int Encode(CFrameBufferBase* picture, uint8_t* out, uint32_t outCapacity, int* key) = 0;
    virtual bool ChangeEncoderResolution(uint32_t width, uint32_t height) = 0;
    virtual bool CheckInputColorspace(uint32_t csp);
    virtual bool CheckEncodeMode(uint32_t mode);
};

class CVideoDecoderBase {
public:
    virtual ~CVideoDecoderBase() = default;
    virtual void Delete() = 0;
    virtual uint32_t GetColorspaces() = 0;
    virtual uint32_t GetDefaultColorspace() = 0;
    virtual bool CreateDecoder(uint32_t csp, uint32_t width, uint32_t height,
                               CFrameBufferStreamCallback* callback) = 0;
    virtual void DestroyDecoder() = 0;
    virtual bool DecodeHeader(uint8_t* data, int length);
    // VIDEO_DECODE_OK with a picture in 'picture', VIDEO_DECODE_NO_PICTURE, or a failure.
    virtual int Decode(uint8_t* data, int length, boost::shared_ptr<CFrameBufferBase>& picture) = 0;
    // As above, delivering at most one picture per 1000 / (fpsLimit + 1) ms
    // of 'time' (0: no limit). 'time' is the packet's presentation time; the
    // picture gets the time of the packet that carried it, which a decoder
    // that reorders pictures (B-frames) passes through to the picture.
    virtual int Decode(uint8_t* data, int length, boost::shared_ptr<CFrameBufferBase>& picture,
                       int64_t time, uint32_t fpsLimit);
    virtual bool AllowResolutionChange();

protected:
    int64_t m_nLastDeliveredTime = 0;
};
