#include "detectors/motion_frame_source.h"

#include <cc_streams/frame_buffer.h>
#include <mediacodec/media_codec.h>

#include "md_log.h"

CFrameBufferBase* MotionDetectorFrameSourceBase::GetNewFrame(unsigned fps, bool& formatChanged) {
    const unsigned interval = 1000 / (fps + 1);
    formatChanged = false;
    for (;;) {
        bool changed = false;
        if (!UpdateSourceFrame(changed)) return nullptr;
        if (changed) formatChanged = true;
        const int64_t t = GetSourceFrameTime();
        if (t - lastFrameTime < int64_t(interval)) continue;
        lastFrameTime = t;
        return ProcessSourceFrame();
    }
}

boost::shared_ptr<MotionDetectorFrameSourceBase> MotionDetectorFrameSourceBase::New(
    const std::shared_ptr<cc_stream::MediaReaderRaw>& reader) {
    if (!reader) return boost::shared_ptr<MotionDetectorFrameSourceBase>();
    return MotionDetectorFrameSource::New(reader, true);
}

boost::shared_ptr<MotionDetectorFrameSource> MotionDetectorFrameSource::New(
    const std::shared_ptr<cc_stream::MediaReaderRaw>& reader, bool limitSize) {
    return boost::shared_ptr<MotionDetectorFrameSource>(new MotionDetectorFrameSource(reader, limitSize));
}

MotionDetectorFrameSource::MotionDetectorFrameSource(const std::shared_ptr<cc_stream::MediaReaderRaw>& reader,
                                                     bool limitSize)
    : reader_(reader), limitSize_(limitSize) {}

MotionDetectorFrameSource::~MotionDetectorFrameSource() = default;

void MotionDetectorFrameSource::ResetWait() {
    if (reader_) reader_->Cancel();
}

bool MotionDetectorFrameSource::UpdateSourceFrame(bool& formatChanged) {
    for (;;) {
        if (!reader_ || reader_->IsCancelled()) return false;
        formatChanged = false;
        cc_stream::MoveResult r = reader_->Next(position_);
        if (r == cc_stream::InvalidPosition) {
            MD_LOG(Warning) << "VideoStreamConverter: reinitialize raw reader";
            r = reader_->Update(position_, utils::BufferOffsetMs(0));
            if (r == cc_stream::NoFrame) continue;
        }
        switch (r) {
            case cc_stream::Moved:
                frameTime_ = position_.GetData().frameTime;
                return true;
            case cc_stream::NoFrame:
                MD_LOG(Warning) << "MotionDetectorFrameSource: cancelled";
                continue;
            case cc_stream::NewSession:
                MD_LOG(Debug) << "MotionDetectorFrameSource: params changed";
                formatChanged = true;
                frameTime_ = position_.GetData().frameTime;
                return LoadVideoTransform(limitSize_);
            case cc_stream::InvalidPosition:
                MD_LOG(Error) << "MotionDetectorFrameSource: unexpected state";
                return false;
            default:
                continue;
        }
    }
}

bool MotionDetectorFrameSource::LoadVideoTransform(bool limitSize) {
    const auto& picture = position_.GetPicture();
    if (!picture) return false;
    const unsigned sourceCsp = picture->GetCsp();
    const int sourceWidth = int(picture->width);
    const int sourceHeight = int(picture->height);
    const bool scaled = limitSize && (sourceWidth > 720 || sourceHeight > 576);
    const int width = scaled ? 720 : sourceWidth;
    const int height = scaled ? 576 : sourceHeight;
    const unsigned colorspace = (sourceCsp & GetColorspaces()) ? sourceCsp : GetDefaultColorspace();
    width_ = width;
    height_ = height;
    colorspace_ = colorspace;
    // The detectors read the luma plane alone: the chroma planes are left out.
    transform_ = MediaCodec_VideoTransform(sourceCsp, sourceWidth, sourceHeight, nullptr, colorspace, width, height,
                                           CVideoTransformBase::kLumaOnly);
    if (!transform_) {
        MD_LOG(Error) << "MotionDetectorFrameSource::LoadVideoTransform: allocation error!";
        return false;
    }
    MD_LOG(Trace) << "MotionDetectorFrameSource::LoadVideoTransform: width = " << width << ", height = " << height
                  << ", csp = " << colorspace;
    return true;
}

int64_t MotionDetectorFrameSource::GetSourceFrameTime() { return frameTime_; }

CFrameBufferBase* MotionDetectorFrameSource::ProcessSourceFrame() {
    boost::shared_ptr<CFrameBufferBase> source = position_.GetPicture();
    if (!source || !transform_) {
        MD_LOG(Error) << "MotionDetectorFrameSource::ProcessSourceFrame: transform error!";
        return nullptr;
    }
    CFrameBufferBase* out = transform_->Transform(source.get());
    if (!out) {
        MD_LOG(Error) << "MotionDetectorFrameSource::ProcessSourceFrame: transform error!";
        position_.DropPicture();
        return nullptr;
    }
    // A picture passed through untouched is the decoder's own, which the
    // camera's other readers (previews, converters) read at the same time:
    // it keeps the time it came with. Only a picture of the transform's own
    // is stamped.
    if (out != source.get()) {
        position_.DropPicture();
        out->frameTime = frameTime_;
    }
    return out;
}
