#include "MediaCodec/VideoEncoderHelper.h"

#include <cassert>
#include <cstring>

#include <mediacodec/media_codec.h>
#include <utils/time.h>

#include "MediaCodec/CoreServices.h"
#include "cc_log.h"

namespace {

const uint32_t kStatisticsSeconds = 20;

struct EncoderDeleter {
    void operator()(CVideoEncoderBase* e) const {
        if (e) {
            e->DestroyEncoder();
            e->Delete();
        }
    }
};

// Someone else's bytes seen as a picture for the transform.
class DummyFrameBuffer : public CFrameBufferBase {
public:
    explicit DummyFrameBuffer(const uint8_t* bytes) : bytes_(const_cast<uint8_t*>(bytes)) {}
    uint8_t* GetAddr() override { return bytes_; }
    const uint8_t* GetAddr() const override { return bytes_; }

private:
    uint8_t* bytes_;
};

bool IsHwSurface(uint32_t csp) {
    return csp == CSP_HW_VAAPI || csp == CSP_HW_QSV;
}

}  // namespace

void TimingStat::Add(int64_t sample) {
    sum += sample;
    if (sample > max)
        max = sample;
    if (sample > level)
        ++overLevel;
    ++count;
}

void TimingStat::Reset() {
    sum = 0;
    max = std::numeric_limits<int64_t>::min();
    overLevel = 0;
    count = 0;
}

CVideoEncoderHelper::CVideoEncoderHelper() {
    m_trStat.level = 30;
    m_encStat.level = 30;
    m_sumStat.level = std::numeric_limits<int64_t>::max();
}

CVideoEncoderHelper::~CVideoEncoderHelper() {
    // The encoder first: a hardware channel returns only after its user is gone.
    m_pEncoder.reset();
    m_pHwUnit.reset();
    m_pTransform.reset();
    delete[] m_pEncodeBuf;
}

uint32_t CVideoEncoderHelper::RawFrameLength(uint32_t csp, uint32_t w, uint32_t h) {
    switch (csp) {
    case CSP_YV12:
    case CSP_I420: return w * h + (((h / 2) + 1) & ~1u) * ((w + 2) & ~3u);
    case CSP_YUY2: return 2 * w * h;
    case CSP_BGR24:
    case CSP_RGB24: return 3 * w * h;
    case CSP_BGRA: return 4 * w * h;
    default: return 0;
    }
}

bool CVideoEncoderHelper::Create(VIDEO_ENCODER_HELPER* request, const cc_hwaccel::Request& hwRequest) {
    if (request->codec == Codecs::Video::RAW) {
        CC_LOG(Info) << "CVideoEncoderHelper::Create: request raw";
        m_bEncoded = 0;
    } else {
        CC_LOG(Debug) << "CVideoEncoderHelper::Create: request encoded";
        m_bEncoded = 1;
    }
    m_dwFps = request->fps;
    // A picture (a preview) of a size asked for keeps the camera's shape.
    m_dwTransformFlags = request->codec == Codecs::Video::JPEG || request->codec == Codecs::Video::MJPEG
                             ? uint32_t(CVideoTransformBase::kKeepShape)
                             : 0u;
    m_dwInCsp = request->csp;
    m_dwInWidth = request->width;
    m_dwInHeight = request->height;
    CC_LOG(Debug) << "CVideoEncoderHelper::Create: width = " << m_dwInWidth << ", height = " << m_dwInHeight
                  << ", zoomCtlWidth=" << request->zoom.m_dwWidth << ", zoomCtlHeight=" << request->zoom.m_dwHeight;
    if (m_dwFps == 0)
        m_dwFps = 5;

    if (m_bEncoded) {
        CC_LOG(Trace) << "CVideoEncoderHelper::Create: Create video encoder begin!";
        if (InitEncoded(request, hwRequest))
            return true;
        CC_LOG(Error) << "CVideoEncoderHelper::Create: Video encoder create error!";
        CleanAll();
        return false;
    }

    m_dwOutCsp = request->rawCsp ? request->rawCsp : m_dwInCsp;
    m_dwRawLen = RawFrameLength(m_dwOutCsp, request->zoom.m_dwWidth, request->zoom.m_dwHeight);
    if (m_dwRawLen == 0) {
        CC_LOG(Error) << "CVideoEncoderHelper::Create: GetFullFrameLength zero length error";
        CleanAll();
        return false;
    }
    m_rawFrame.resize(m_dwRawLen);
    if (SetupResizerEncoder(0, request->zoom.m_dwWidth, request->zoom.m_dwHeight, &request->zoom.m_zoomRect))
        return true;
    CC_LOG(Error) << "CVideoEncoderHelper::Start: Reinit resize encoder error!";
    CleanAll();
    return false;
}

bool CVideoEncoderHelper::InitEncoded(VIDEO_ENCODER_HELPER* request, const cc_hwaccel::Request& hwRequest) {
    m_dwOutCsp = request->csp;
    cc_hwaccel::UnitPtr unit;
    if (hwRequest.enabled) {
        if (cc_hwaccel::Manager* manager = cc_codec::HwAccelManager())
            unit = manager->GetEnc(request->codec, m_dwOutCsp, hwRequest);
    }
    for (;;) {
        m_dwOutCsp = request->csp;
        m_pTransform.reset();
        m_pEncoder.reset();
        const std::string name = unit ? unit->name : std::string();
        m_pEncoder.reset(cc_codec::CodecLoader().NewAndCreateVideoEncoder(
                             request, request->zoom.m_dwWidth, request->zoom.m_dwHeight, m_dwOutCsp, name),
                         EncoderDeleter());
        if (m_pEncoder) {
            cc_hwaccel::UnitPtr kept = IsHwSurface(m_dwOutCsp) ? unit : nullptr;
            if (!kept)
                unit.reset();  // software encoder: the channel goes back now
            if (SetupResizerEncoder(0, request->zoom.m_dwWidth, request->zoom.m_dwHeight, &request->zoom.m_zoomRect)) {
                m_pHwUnit = kept;
                if (m_pHwUnit)
                    CC_LOG(Debug) << "CVideoEncoderHelper::InitEncoded: hw:" << m_pHwUnit->name << ": "
                                  << hwRequest.stream << " " << m_dwInCsp << ":" << m_dwInWidth << ":" << m_dwInHeight
                                  << "->" << request->codec << ":" << request->zoom.m_dwWidth << ":"
                                  << request->zoom.m_dwHeight;
                return true;
            }
            if (!kept)
                return false;
        }
        if (!unit)
            return false;
        unit.reset();  // once more, in software
    }
}

bool CVideoEncoderHelper::InitResizerEncoder(VIDEO_ENCODER_HELPER* request) {
    return SetupResizerEncoder(0, request->zoom.m_dwWidth, request->zoom.m_dwHeight, &request->zoom.m_zoomRect);
}

bool CVideoEncoderHelper::SetupResizerEncoder(int, uint32_t width, uint32_t height,
                                              CVideoTransformBase::ZOOM_RECT* zoom) {
    CC_LOG(Trace) << "CVideoEncoderHelper::SetupResizerEncoder: width = " << width << ", height = " << height;
    m_pTransform = MediaCodec_VideoTransform(m_dwInCsp, static_cast<int>(m_dwInWidth), static_cast<int>(m_dwInHeight),
                                             zoom, m_dwOutCsp, static_cast<int>(width), static_cast<int>(height),
                                             m_dwTransformFlags);
    if (!m_pTransform) {
        CC_LOG(Error) << "CVideoEncoderHelper::SetupResizerEncoder: Resizer create error!";
        return false;
    }
    m_dwOutWidth = width;
    m_dwOutHeight = height;
    if (!m_bEncoded) {
        m_dwEncodeBufLen = 0;
    } else {
        if (!m_pEncoder) {
            CC_LOG(Error) << "CVideoEncoderHelper::SetupResizerEncoder: uninitialized videoEncoder!";
            return false;
        }
        if (!m_pEncoder->ChangeEncoderResolution(width, height)) {
            CC_LOG(Error) << "CVideoEncoderHelper::InitResizerEncoder: ChangeEncoderResolution error!";
            return false;
        }
        const uint32_t length = m_pEncoder->GetMaxOutFrameLength(width, height);
        if (length != m_dwEncodeBufLen) {
            delete[] m_pEncodeBuf;
            m_pEncodeBuf = new uint8_t[length];
            m_dwEncodeBufLen = length;
        }
    }
    m_pOutData = nullptr;
    m_dwOutLen = 0;
    m_dwInFrames = 0;
    m_dwOutFrames = 0;
    m_dwOutBytes = 0;
    return true;
}

bool CVideoEncoderHelper::Encode(boost::shared_ptr<CFrameBufferBase>& picture, uint32_t& key) {
    m_pOutData = nullptr;
    m_dwOutLen = 0;
    const int64_t t0 = utils::GetMonotonicTimeInMs();
    if (!m_pTransform)
        return false;
    CFrameBufferBase* transformed = picture ? m_pTransform->Transform(picture.get()) : nullptr;
    if (!transformed) {
        CC_LOG(Error) << "CVideoEncoderHelper: video transform failed!";
        return false;
    }
    if (transformed != picture.get())
        picture.reset();  // the input goes back to its pool at once
    const int64_t t1 = utils::GetMonotonicTimeInMs();

    if (m_bEncoded) {
        int encKey = key ? 1 : 0;
        const int r = m_pEncoder->Encode(transformed, m_pEncodeBuf, m_dwEncodeBufLen, &encKey);
        picture.reset();
        key = encKey > 0 ? 1 : 0;
        if (r < 0) {
            CC_LOG(Error) << "CVideoEncoderHelper: encode video failed!";
            return false;
        }
        m_pOutData = m_pEncodeBuf;
        m_dwOutLen = static_cast<uint32_t>(r);
        if (r == 0)
            CC_LOG(Warning) << "CVideoEncoderHelper: zero frame out";
    } else {
        std::memcpy(m_rawFrame.data(), transformed->GetAddr(), m_dwRawLen);
        m_pOutData = m_rawFrame.data();
        m_dwOutLen = m_dwRawLen;
        key = 0;
    }

    const int64_t t2 = utils::GetMonotonicTimeInMs();
    m_trStat.Add(t1 - t0);
    m_encStat.Add(t2 - t1);
    m_sumStat.Add(t2 - t0);

    ++m_dwInFrames;
    if (m_dwOutLen != 0) {
        ++m_dwOutFrames;
        m_dwOutBytes += m_dwOutLen;
        if (m_dwInFrames >= kStatisticsSeconds * m_dwFps)
            WriteStatistics();
    }
    return true;
}

bool CVideoEncoderHelper::Encode(const uint8_t* bytes, uint32_t& key) {
    if (!bytes) {
        CC_LOG(Error) << "CVideoEncoderHelper: video transform failed!";
        return false;
    }
    DummyFrameBuffer frame(bytes);
    boost::shared_ptr<CFrameBufferBase> bp(&frame, [](CFrameBufferBase*) {});
    const bool ok = Encode(bp, key);
    // Neither the transform nor the encoder may keep the stack-held wrapper.
    assert(bp.use_count() <= 1);
    return ok;
}

void CVideoEncoderHelper::WriteStatistics() {
    CC_LOG(Debug) << "CVideoEncoderHelper: encoded bitrate = " << m_dwOutBytes / kStatisticsSeconds
                  << ", midFrameLen = " << m_dwOutBytes / kStatisticsSeconds / m_dwFps
                  << ", inFps = " << m_dwInFrames / kStatisticsSeconds
                  << ", outFps = " << m_dwOutFrames / kStatisticsSeconds << "! times: tr(" << m_trStat.Average()
                  << ", " << m_trStat.max << "), enc(" << m_encStat.Average() << "," << m_encStat.max << "), sum("
                  << m_sumStat.Average() << ", " << m_sumStat.max << "), trigger level reached: tr: "
                  << m_trStat.overLevel << " (" << m_trStat.level << "), enc: " << m_encStat.overLevel << " of "
                  << m_encStat.level;
    m_dwInFrames = 0;
    m_dwOutFrames = 0;
    m_dwOutBytes = 0;
    m_trStat.Reset();
    m_encStat.Reset();
    m_sumStat.Reset();
}

void CVideoEncoderHelper::CleanAll() {
    m_pEncoder.reset();
    m_pHwUnit.reset();
    m_pTransform.reset();
    delete[] m_pEncodeBuf;
    m_pEncodeBuf = nullptr;
    Reset();
    CC_LOG(Trace) << "CVideoEncoderHelper::CleanAll";
}

void CVideoEncoderHelper::Reset() {
    delete[] m_pEncodeBuf;
    m_pEncodeBuf = nullptr;
    m_dwEncodeBufLen = 0;
    std::vector<uint8_t>().swap(m_rawFrame);
    m_bEncoded = 1;
    m_dwFps = 0;
    m_dwInCsp = m_dwInWidth = m_dwInHeight = 0;
    m_dwOutCsp = m_dwOutWidth = m_dwOutHeight = 0;
    m_dwRawLen = 0;
    m_pOutData = nullptr;
    m_dwOutLen = 0;
    m_dwInFrames = m_dwOutFrames = m_dwOutBytes = 0;
    m_trStat.Reset();
    m_encStat.Reset();
    m_sumStat.Reset();
    m_trStat.level = 30;
    m_encStat.level = 30;
}
