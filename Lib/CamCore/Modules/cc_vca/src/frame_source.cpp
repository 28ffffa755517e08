#include "cc_vca/frame_source.h"

#include <cctype>
#include <stdexcept>

#include <cc_streams/frame_buffer.h>
#include <cc_streams/media_stream.h>
#include <mediacodec/media_codec.h>
#include <utils/time.h>

#include "vca_log.h"

ORV_LOG_DEFINE_LOGGER(ccdll_analyt)

namespace cc_vca {

namespace {
const char kFsTag[] = "frame_source";
}

StreamType GetAnalyticsStreamType(const std::string& value, const std::string& tag) {
    std::string v = value;
    for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (v == "high") return kStreamHigh;
    if (v == "mid" || v == "medium") return kStreamMedium;
    if (v == "low") return kStreamLow;
    if (v == "auto") return kStreamAuto;
    VCA_LOG(Warning, "GetAnalyticsStreamType", tag) << "Invalid stream type: " << value;
    return kStreamHigh;
}

cc_stream::MediaStream* SelectVideoStream(const CoreAccess& core, const utils::StreamId& stream, StreamType type,
                                          unsigned minWidth, unsigned minHeight) {
    switch (type) {
        case kStreamMedium:
            return core.stream ? core.stream(stream, STREAM_QUALITY_MEDIUM) : nullptr;
        case kStreamLow:
            return core.stream ? core.stream(stream, STREAM_QUALITY_LOW) : nullptr;
        case kStreamAuto: {
            cc_stream::Size size;
            size.width = minWidth;
            size.height = minHeight;
            return core.nearest ? core.nearest(stream, size) : nullptr;
        }
        default:
            return core.stream ? core.stream(stream, STREAM_QUALITY_HIGH) : nullptr;
    }
}

std::shared_ptr<FrameSource> FrameSource::New(const std::shared_ptr<cc_stream::MediaReaderRaw>& reader, int maxWidth,
                                              int supportedColorspaces, int defaultColorspace, unsigned fpsLimit) {
    try {
        if (!reader) throw std::runtime_error("no raw reader");
        return std::make_shared<FrameSource>(reader, maxWidth, supportedColorspaces, defaultColorspace, fpsLimit);
    } catch (const std::exception& e) {
        VCA_LOG(Error, "New", kFsTag) << "Exception: " << e.what();
    } catch (...) {
        VCA_LOG(Error, "New", kFsTag) << "Unknown exception";
    }
    return nullptr;
}

FrameSource::FrameSource(const std::shared_ptr<cc_stream::MediaReaderRaw>& reader, int maxWidth,
                         int supportedColorspaces, int defaultColorspace, unsigned fpsLimit)
    : interval_(fpsLimit == 0 ? 0 : 1000 / fpsLimit),
      reader_(reader),
      maxWidth_(maxWidth),
      supported_(supportedColorspaces),
      defaultCsp_(defaultColorspace) {}

FrameSource::~FrameSource() = default;

CFrameBufferBase* FrameSource::GetNewFrame(bool* paramsChanged) {
    ReleaseFrame();  // not held through the wait
    if (interval_ != 0 && lastFrameTime_ != 0) {
        const int64_t elapsed = utils::GetMonotonicTimeInMs() - lastFrameTime_;
        if (elapsed >= 0 && elapsed < int64_t(interval_) && !WaitForTurn(uint32_t(int64_t(interval_) - elapsed)))
            return nullptr;
    }
    bool local = false;
    bool& changed = paramsChanged ? *paramsChanged : local;
    if (!UpdateSourceFrame(changed)) return nullptr;
    lastFrameTime_ = utils::GetMonotonicTimeInMs();
    return ProcessSourceFrame();
}

bool FrameSource::UpdateSourceFrame(bool& paramsChanged) {
    for (;;) {
        if (reader_->IsCancelled()) return false;
        paramsChanged = false;
        cc_stream::MoveResult r = reader_->Next(position_);
        if (r == cc_stream::InvalidPosition) {
            VCA_LOG(Warning, "UpdateSourceFrame", kFsTag) << "Reinitializing raw reader";
            r = reader_->Update(position_, utils::BufferOffsetMs(0));
            if (r == cc_stream::NoFrame) continue;
        }
        switch (r) {
            case cc_stream::Moved:
                frameTime_ = position_.GetData().frameTime;
                // A transform that failed to load is tried again on the next
                // picture rather than converting without one.
                if (!transform_) {
                    paramsChanged = true;
                    return LoadVideoTransform(position_.GetPicture(), maxWidth_, supported_, defaultCsp_);
                }
                return true;
            case cc_stream::NoFrame:
                VCA_LOG(Warning, "UpdateSourceFrame", kFsTag) << "Cancelled";
                continue;
            case cc_stream::NewSession:
                VCA_LOG(Debug, "UpdateSourceFrame", kFsTag) << "Params changed";
                paramsChanged = true;
                frameTime_ = position_.GetData().frameTime;
                return LoadVideoTransform(position_.GetPicture(), maxWidth_, supported_, defaultCsp_);
            case cc_stream::InvalidPosition:
                VCA_LOG(Error, "UpdateSourceFrame", kFsTag) << "Unexpected state";
                return false;
            default:
                continue;
        }
    }
}

bool FrameSource::LoadVideoTransform(const boost::shared_ptr<CFrameBufferBase>& frame, int maxWidth, int supported,
                                     int defaultCsp) {
    transform_.reset();
    if (!frame) return false;
    const int inCsp = int(frame->GetCsp());
    const int inWidth = int(frame->width);
    const int inHeight = int(frame->height);
    int w = inWidth;
    int h = inHeight;
    if (maxWidth > 0 && inWidth > maxWidth) {
        w = maxWidth;
        h = int(double(inHeight) * (double(maxWidth) / double(inWidth)));
    }
    outWidth = w;
    outHeight = h;
    outCsp = (inCsp & supported) ? inCsp : defaultCsp;
    if (inWidth > 0 && inHeight > 0 && w > 0 && h > 0)
        transform_ = MediaCodec_VideoTransform(unsigned(inCsp), inWidth, inHeight, nullptr, unsigned(outCsp), w, h);
    if (transform_) {
        VCA_LOG(Trace, "LoadVideoTransform", kFsTag)
            << "inWidth = " << inWidth << ", inHeight = " << inHeight << ", inCsp = " << inCsp
            << ", outWdith= " << outWidth << ", outHeight = " << outHeight << ", outCsp = " << outCsp;
        return true;
    }
    VCA_CCDLL_LOG(Error) << "FrameSource::LoadVideoTransform: allocation error!";
    return false;
}

CFrameBufferBase* FrameSource::ProcessSourceFrame() {
    boost::shared_ptr<CFrameBufferBase> raw = position_.GetPicture();
    CFrameBufferBase* out = raw && transform_ ? transform_->Transform(raw.get()) : nullptr;
    if (out && out != raw.get()) position_.DropPicture();
    if (!out) {
        VCA_LOG(Warning, "ProcessSourceFrame", kFsTag) << "Transform error!";
        return nullptr;
    }
    return out;
}

bool FrameSource::WaitForTurn(uint32_t ms) { return !cancelled_.WaitPast(0, ms); }

void FrameSource::ResetWait() {
    cancelled_.Ring();
    reader_->Cancel();
}

bool FrameSource::IsRunning() const { return !reader_->IsCancelled(); }

int64_t FrameSource::GetSourceFrameTime() const { return frameTime_; }

}  // namespace cc_vca
