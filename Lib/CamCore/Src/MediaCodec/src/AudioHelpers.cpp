#include "MediaCodec/AudioHelpers.h"

#include <algorithm>
#include <cstring>

#include "MediaCodec/CoreServices.h"
#include "cc_log.h"

namespace {

const uint32_t kPad = 64;
const uint32_t kDecodeOverflow = 0x20000;
const uint32_t kMinDecodeInput = 64;
// Larger single inputs are not audio chunks but a caller's mistake.
const uint32_t kMaxChunk = 16u << 20;

uint8_t* NewBuffer(uint32_t usable) {
    return new uint8_t[static_cast<size_t>(usable) + kPad];
}

void ReleaseDecoder(CAudioDecoderBase*& d) {
    if (d) {
        d->DestroyDecoder();
        d->Delete();
        d = nullptr;
    }
}

void ReleaseResampler(CAudioResamplerBase*& r) {
    if (r) {
        r->Destroy();
        r->Delete();
        r = nullptr;
    }
}

void FreeBuffer(uint8_t*& b) {
    delete[] b;
    b = nullptr;
}

}  // namespace

// ---- decoder helper

void CAudioDecoderHelper::Destroy() {
    ReleaseDecoder(m_pDecoder);
    FreeBuffer(m_pPcmBuf);
    FreeBuffer(m_pInBuf);
    m_bRaw = false;
    m_bSwapBytes = false;
    m_dwInBufSize = 0;
    m_dwInLen = 0;
    m_dwPcmLen = 0;
    m_dwPcmBufLen = 0;
}

bool CAudioDecoderHelper::Create(int codec, int channels, int sampleRate, int& sampleFormat,
                                 const uint8_t* extraData, uint32_t extraLength, uint32_t minOutputLength) {
    Destroy();
    uint64_t outputLength = 0;
    if (codec < 500) {
        m_pDecoder = cc_codec::CodecLoader().NewAndCreateAudioDecoder(codec, channels, sampleRate, sampleFormat,
                                                                       extraData, extraLength);
        if (!m_pDecoder) {
            CC_LOG(Warning) << "CAudioDecoderHelper::Create: create decoder error!";
            Destroy();
            return false;
        }
        outputLength = m_pDecoder->GetMinOutBufLen();
    } else {
        m_bRaw = true;
        if (codec == 500 || codec == 501)
            sampleFormat = 2;
        if (codec == 501)
            m_bSwapBytes = true;
        if (sampleFormat < 0) {
            CC_LOG(Warning) << "CAudioDecoderHelper::Create: unknown raw codec";
            Destroy();
            return false;
        }
        outputLength = static_cast<uint64_t>(std::max(channels, 0)) * static_cast<uint64_t>(std::max(sampleRate, 0)) *
                       AudioBitsPerSample(static_cast<uint32_t>(sampleFormat)) / 8;
    }
    outputLength = std::max<uint64_t>(outputLength, minOutputLength);
    if (m_bRaw && (outputLength & 1))
        ++outputLength;
    if (outputLength > kMaxChunk) {
        CC_LOG(Warning) << "CAudioDecoderHelper::Create: output of " << outputLength << " bytes is too large";
        Destroy();
        return false;
    }
    m_dwPcmBufLen = static_cast<uint32_t>(outputLength);
    m_dwPcmLen = 0;
    m_dwInLen = 0;
    m_pPcmBuf = NewBuffer(m_dwPcmBufLen);
    return true;
}

bool CAudioDecoderHelper::Decode(const uint8_t* data, uint32_t length) {
    m_dwPcmLen = 0;
    if (!m_pPcmBuf)
        return false;
    if (m_bRaw && (length & 1)) {
        CC_LOG(Info) << "CAudioDecoderHelper::Decode: input pcm16 is not aligned";
        --length;
    } else if (!m_bRaw && !m_pDecoder) {
        return false;
    }
    if (length != 0 && !data)
        return false;
    if (length > kMaxChunk) {
        CC_LOG(Warning) << "CAudioDecoderHelper::Decode: input of " << length << " bytes refused";
        return false;
    }

    uint32_t needed = m_dwInLen + length;
    if (needed > m_dwInBufSize) {
        if (needed >= kDecodeOverflow) {
            CC_LOG(Warning) << "CAudioDecoderHelper::Decode: decode buf overflow!";
            m_dwInLen = 0;
            needed = length;
        }
        const uint32_t size = (needed + 1024) & ~1023u;
        uint8_t* buffer = NewBuffer(size);
        if (m_dwInLen)
            std::memcpy(buffer, m_pInBuf, m_dwInLen);
        delete[] m_pInBuf;
        m_pInBuf = buffer;
        m_dwInBufSize = size;
    }
    if (length)
        std::memcpy(m_pInBuf + m_dwInLen, data, length);
    m_dwInLen += length;
    if (m_dwInLen < kMinDecodeInput)
        return true;

    const uint32_t collected = m_dwInLen;
    m_dwInLen = 0;
    uint32_t consumed = 0;
    if (m_bRaw) {
        const uint32_t n = std::min(m_dwPcmBufLen, collected) & ~1u;
        if (m_bSwapBytes) {
            for (uint32_t i = 0; i < n; i += 2) {
                m_pPcmBuf[i] = m_pInBuf[i + 1];
                m_pPcmBuf[i + 1] = m_pInBuf[i];
            }
        } else {
            std::memcpy(m_pPcmBuf, m_pInBuf, n);
        }
        m_dwPcmLen = n;
        consumed = n;
    } else {
        const int r = m_pDecoder->Decode(m_pInBuf, collected, reinterpret_cast<int16_t*>(m_pPcmBuf), m_dwPcmBufLen,
                                         consumed, m_dwPcmLen);
        if (r != 0) {
            CC_LOG(Warning) << "CAudioDecoderHelper::Decode: Decoding error " << r;
            m_dwPcmLen = 0;
            if (consumed == 0) {
                // Kept, the same bytes would fail again with every chunk until
                // the buffer overflows and takes good audio with it.
                CC_LOG(Warning) << "CAudioDecoderHelper::Decode: " << collected << " undecodable bytes dropped";
                return true;
            }
        }
    }
    consumed = std::min(consumed, collected);
    if (consumed == 0) {
        m_dwInLen = collected;
    } else {
        m_dwInLen = collected - consumed;
        if (m_dwInLen)
            std::memmove(m_pInBuf, m_pInBuf + consumed, m_dwInLen);
    }
    return true;
}

// ---- encoder helper

void CAudioEncoderHelper::Destroy() {
    if (m_pEncoder) {
        m_pEncoder->DestroyEncoder();
        m_pEncoder->Delete();
        m_pEncoder = nullptr;
    }
    ReleaseResampler(m_pResampler);
    FreeBuffer(m_pResampleBuf);
    FreeBuffer(m_pSoundBuf);
    FreeBuffer(m_pLeftBuf);
    FreeBuffer(m_pCompressedBuf);
    m_dwMaxSoundIn = 0;
    m_dwMaxSoundToEncode = 0;
    m_dwMaxCompressed = 0;
}

bool CAudioEncoderHelper::Create(const cc_stream::AudioOutputEncodedParams& params, const AUDIO_FORMAT& input) {
    Destroy();
    m_inFormat = input;
    cc_stream::AudioOutputEncodedParams request = params;
    request.format.sampleFormat = input.sampleFormat;
    m_pEncoder = cc_codec::CodecLoader().NewAndCreateAudioEncoder(&request, &input, m_dwMaxSoundIn, m_dwMaxResampleOut,
                                                                   m_dwMaxCompressed, m_pResampler);
    if (!m_pEncoder) {
        CC_LOG(Error) << "CAudioEncoderHelper::Create: new and create audio encoder error!";
        Destroy();
        return false;
    }
    CC_LOG(Debug) << "CAudioEncoderHelper::Create: maxSoundIn = " << m_dwMaxSoundIn
                  << ", resampler = " << static_cast<void*>(m_pResampler) << ", maxResampleOut = " << m_dwMaxResampleOut
                  << ", maxCompressed = " << m_dwMaxCompressed;
    m_encFormat = m_inFormat;
    if (m_pResampler) {
        m_pResampleBuf = NewBuffer(m_dwMaxResampleOut);
        m_encFormat = m_pResampler->GetOutputFormat();
    }
    m_dwFrameSize = m_encFormat.channels * AudioBitsPerSample(m_encFormat.sampleFormat) / 8;
    m_pSoundBuf = NewBuffer(m_dwMaxSoundIn);
    m_dwMaxSoundToEncode = m_pResampler ? m_dwMaxResampleOut : m_dwMaxSoundIn;
    m_pLeftBuf = NewBuffer(m_dwMaxSoundToEncode);
    m_pCompressedBuf = NewBuffer(m_dwMaxCompressed);
    m_dwCompressedLen = 0;
    m_dwLeftLen = 0;
    m_dwPendingSamples = 0;
    m_llLastTime = 0;
    CC_LOG(Trace) << "CAudioEncoderHelper::Create: inputBufLen = " << m_dwMaxSoundToEncode
                  << ", maxCompressedLen = " << m_dwMaxCompressed;
    return true;
}

bool CAudioEncoderHelper::Encode(uint32_t length, int64_t& time) {
    m_dwCompressedLen = 0;
    // m_pSoundBuf holds m_dwMaxSoundIn bytes, whatever the resampler could take.
    const uint32_t limit = std::min(m_dwMaxSoundToEncode, m_dwMaxSoundIn);
    if (length > limit) {
        CC_LOG(Info) << "CAudioEncoderHelper::Encode: dwAudioToEncodeLen > m_dwMaxSoundToEncode";
        length = limit;
    }
    if (!m_pEncoder || !m_pSoundBuf || !m_pLeftBuf || !m_pCompressedBuf) {
        CC_LOG(Error) << "CAudioEncoderHelper::Encode: buf critical error!";
        return false;
    }
    const uint8_t* data = m_pSoundBuf;
    uint32_t dataLength = length;
    if (length != 0 && m_pResampler) {
        uint32_t n = 0;
        if (!m_pResampleBuf || !m_pResampler->Resample(m_pSoundBuf, length, m_pResampleBuf, n)) {
            CC_LOG(Warning) << "CAudioEncoderHelper::Encode: audio resample error!";
            return false;
        }
        data = m_pResampleBuf;
        dataLength = std::min(n, m_dwMaxResampleOut);
    }

    if (m_dwLeftLen + dataLength > m_dwMaxSoundToEncode) {
        CC_LOG(Debug) << "CAudioEncoderHelper::Encode: left data buf full";
        m_dwLeftLen = 0;
    }
    const uint32_t leftBefore = m_dwLeftLen;
    if (dataLength)
        std::memcpy(m_pLeftBuf + m_dwLeftLen, data, dataLength);
    const uint32_t total = m_dwLeftLen + dataLength;

    uint32_t consumed = 0;
    uint32_t pending = 0;
    if (m_pEncoder->Encode(m_pLeftBuf, total, m_pCompressedBuf, m_dwMaxCompressed, consumed, m_dwCompressedLen,
                           pending) == 0) {
        CC_LOG(Info) << "CAudioEncoderHelper::Encode: Encode audio frame error!";
        m_dwCompressedLen = 0;
        if (consumed == 0 && m_dwLeftLen != 0) {
            // Retrying the same waiting bytes would fail the same way.
            CC_LOG(Warning) << "CAudioEncoderHelper::Encode: " << m_dwLeftLen << " waiting bytes dropped";
            m_dwLeftLen = 0;
        }
        return false;
    }
    consumed = std::min(consumed, total);

    const uint32_t rate = m_encFormat.sampleRate;
    const uint32_t frameSize = m_dwFrameSize;
    if (rate != 0 && frameSize != 0) {
        if (time != 0)
            time -= static_cast<uint32_t>((leftBefore / frameSize + m_dwPendingSamples) * 1000 / rate);
        else {
            // Signed: an encoder that gives back more samples than this call
            // took (its start-up delay) must not wrap the step to ~2^32.
            const int64_t samples = int64_t(consumed / frameSize) + m_dwPendingSamples - int64_t(pending);
            time = m_llLastTime + std::max<int64_t>(samples, 0) * 1000 / rate;
        }
    } else if (time == 0) {
        time = m_llLastTime;
    }

    m_dwLeftLen = total - consumed;
    if (m_dwLeftLen && consumed)
        std::memmove(m_pLeftBuf, m_pLeftBuf + consumed, m_dwLeftLen);
    m_dwPendingSamples = pending;

    if (m_dwCompressedLen == 0) {
        time = m_llLastTime;
        return true;
    }
    if (m_llLastTime > time)
        CC_LOG(Warning) << "CAudioEncoderHelper::Encode: timestamps error! last = " << m_llLastTime << ", new = " << time;
    m_llLastTime = time;
    return true;
}

// ---- resampler helper

bool CAudioResamplerHelper::NeedAudioResampler(const AUDIO_FORMAT* a, const AUDIO_FORMAT* b) {
    return CCodecLoader::NeedAudioResampler(a, b);
}

bool CAudioResamplerHelper::Create(const AUDIO_FORMAT* input, const AUDIO_FORMAT* output, uint32_t maxInputLength) {
    Destroy();
    std::vector<uint8_t>().swap(m_outBuf);
    m_bNeedResample = NeedAudioResampler(input, output);
    if (!m_bNeedResample)
        return true;
    uint32_t largest = 0;
    m_pResampler = cc_codec::CodecLoader().NewAudioResampler(input, output, maxInputLength, largest);
    if (!m_pResampler) {
        CC_LOG(Error) << "CAudioResamplerHelper::Create: resampler failed";
        Destroy();
        std::vector<uint8_t>().swap(m_outBuf);
        return false;
    }
    m_outBuf.resize(largest);
    return true;
}

bool CAudioResamplerHelper::Resample(const uint8_t* input, uint32_t length, const uint8_t*& output,
                                     uint32_t& outputLength) {
    if (!m_bNeedResample) {
        output = input;
        outputLength = length;
        return true;
    }
    if (m_outBuf.empty() || !m_pResampler) {
        CC_LOG(Error) << "CAudioResamplerHelper::Resample: invalid state!";
        return false;
    }
    output = m_outBuf.data();
    if (m_pResampler->Resample(input, length, m_outBuf.data(), outputLength))
        return true;
    CC_LOG(Warning) << "CAudioResamplerHelper::Resample: audio resample error!";
    return false;
}

void CAudioResamplerHelper::Destroy() {
    ReleaseResampler(m_pResampler);
    std::vector<uint8_t>().swap(m_outBuf);
}
