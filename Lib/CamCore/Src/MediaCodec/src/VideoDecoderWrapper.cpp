#include "MediaCodec/VideoDecoderWrapper.h"

#include <mediacodec/media_codec.h>
#include <utils/logging.h>

#include "MediaCodec/CoreServices.h"
#include "cc_log.h"

namespace {

const std::string kTag = "VideoDecoderWrapper";

#define WRAPPER_LOG(severity, operation) UTILS_LOG(severity, kTag) << operation << ": "

void DeleteDecoder(CVideoDecoderBase* decoder) {
    if (decoder) {
        decoder->DestroyDecoder();
        decoder->Delete();
    }
}

bool IsHwSurface(uint32_t csp) {
    return csp == CSP_HW_VAAPI || csp == CSP_HW_QSV;
}

boost::shared_ptr<CVideoDecoderBase> MakeDecoder(const VideoDecoderWrapper::Params& params, uint32_t* outCsp,
                                                 const std::string& name) {
    boost::shared_ptr<CVideoDecoderBase> decoder(MediaCodec_VideoDecoder(params.codec, name), DeleteDecoder);
    if (!decoder) {
        WRAPPER_LOG(Error, "MakeDecoder") << " can't load decoder: codec: " << params.codec << ", hwaccel: " << name;
        return {};
    }
    uint32_t csp = params.csp;
    if (!(decoder->GetColorspaces() & csp)) {
        if (!params.allowCspChange) {
            WRAPPER_LOG(Error, "MakeDecoder") << " can't change csp decoder from: " << params.csp
                                              << " to: " << decoder->GetDefaultColorspace();
            return {};
        }
        csp = decoder->GetDefaultColorspace();
    }
    if (!decoder->CreateDecoder(csp, params.width, params.height, params.callback)) {
        WRAPPER_LOG(Error, "MakeDecoder") << " error in CreateDecoder";
        return {};
    }
    *outCsp = csp;
    return decoder;
}

}  // namespace

VideoDecoderWrapper::VideoDecoderWrapper(boost::shared_ptr<CVideoDecoderBase> d, uint32_t c, cc_hwaccel::UnitPtr u)
    : hwUnit(std::move(u)), decoder(std::move(d)), csp(c) {}

VideoDecoderWrapper::~VideoDecoderWrapper() {
    decoder.reset();
    hwUnit.reset();
}

boost::shared_ptr<VideoDecoderWrapper> VideoDecoderWrapper::Create(const Params& params,
                                                                   const cc_hwaccel::Request& request) {
    uint32_t csp = 0;
    if (request.enabled) {
        cc_hwaccel::Manager* manager = cc_codec::HwAccelManager();
        cc_hwaccel::UnitPtr unit = manager ? manager->GetDec(params.codec, request) : nullptr;
        if (unit) {
            if (auto decoder = MakeDecoder(params, &csp, unit->name)) {
                if (IsHwSurface(csp)) {
                    WRAPPER_LOG(Info, "Create") << "hw:" << unit->name << " " << request.stream << " " << params.codec
                                                << ":" << params.width << ":" << params.height;
                } else {
                    unit.reset();  // software pictures: the channel goes back now
                }
                return boost::shared_ptr<VideoDecoderWrapper>(new VideoDecoderWrapper(decoder, csp, unit));
            }
        }
    }
    if (auto decoder = MakeDecoder(params, &csp, std::string()))
        return boost::shared_ptr<VideoDecoderWrapper>(new VideoDecoderWrapper(decoder, csp, nullptr));
    return {};
}

CVideoDecoderHelper::~CVideoDecoderHelper() {
    m_pOutFrame.reset();
    m_pWrapper.reset();
}

bool CVideoDecoderHelper::Create(int codec, uint32_t width, uint32_t height, const cc_hwaccel::Request& request) {
    m_dwWidth = 0;
    m_dwHeight = 0;
    m_bNoPicture = 0;
    CC_LOG(Trace) << "CVideoDecoderHelper::Create: codec = " << Codecs::Video::ToString(codec)
                  << ", width = " << width << ", height = " << height;
    VideoDecoderWrapper::Params params;
    params.codec = codec;
    params.width = width;
    params.height = height;
    params.csp = CSP_YV12;
    params.callback = this;
    params.allowCspChange = true;
    boost::shared_ptr<VideoDecoderWrapper> wrapper = VideoDecoderWrapper::Create(params, request);
    if (!wrapper) {
        CC_LOG(Error) << "CVideoDecoderHelper::Create: Load decoder error!";
        return false;
    }
    m_pWrapper = wrapper;
    m_dwCsp = wrapper->csp;
    m_dwWidth = width;
    m_dwHeight = height;
    return true;
}

bool CVideoDecoderHelper::Decode(const uint8_t* data, uint32_t length) {
    m_bNoPicture = 0;
    m_pOutFrame.reset();
    if (!m_pWrapper)
        return false;
    const int r = m_pWrapper->decoder->Decode(const_cast<uint8_t*>(data), static_cast<int>(length), m_pOutFrame);
    if (r == VIDEO_DECODE_OK)
        return true;
    if (r == VIDEO_DECODE_NO_PICTURE) {
        m_bNoPicture = 1;
        return true;
    }
    CC_LOG(Error) << "CVideoDecoderHelper::Decode: Decode frame error = " << r;
    return false;
}

void CVideoDecoderHelper::Destroy() {
    if (m_pWrapper) {
        m_pOutFrame.reset();
        m_pWrapper.reset();
    }
}

bool CVideoDecoderHelper::FreeBuffer() {
    if (!m_pOutFrame)
        return false;
    m_pOutFrame.reset();
    return true;
}
