// The pictures a software motion detector analyses: the next decoded
// picture of the stream's raw reader that is at least 1000 / (fps + 1) ms
// younger than the last one handed out, converted to planar YUV of at most
// 720 x 576 (larger pictures are scaled to exactly that size). Only the luma
// plane is converted: the chroma planes of a converted picture are grey.
//
// Threading: everything runs on the detector's worker thread except
// ResetWait, which may come from any thread and cancels the reader for good,
// and the size and colour space getters, which any thread may read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <boost/shared_ptr.hpp>
#include <cc_streams/media_reader_raw.h>

class CFrameBufferBase;
class CVideoTransformBase;

class MotionDetectorFrameSourceBase {
public:
    virtual ~MotionDetectorFrameSourceBase() = default;
    virtual void ResetWait() = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual unsigned GetColorspace() = 0;
    virtual bool UpdateSourceFrame(bool& formatChanged) = 0;
    virtual int64_t GetSourceFrameTime() = 0;
    virtual CFrameBufferBase* ProcessSourceFrame() = 0;
    virtual unsigned GetColorspaces() { return 3; }       // YV12 | I420
    virtual unsigned GetDefaultColorspace() { return 1; }  // YV12

    // The next picture, or null when the source can deliver no more. The
    // picture belongs to the source until the next call, and the caller only
    // reads it: it may be the decoder's own, shared with the camera's other
    // readers.
    CFrameBufferBase* GetNewFrame(unsigned fps, bool& formatChanged);

    static boost::shared_ptr<MotionDetectorFrameSourceBase> New(
        const std::shared_ptr<cc_stream::MediaReaderRaw>& reader);

    int64_t lastFrameTime = 0;
};

class MotionDetectorFrameSource : public MotionDetectorFrameSourceBase {
public:
    static boost::shared_ptr<MotionDetectorFrameSource> New(const std::shared_ptr<cc_stream::MediaReaderRaw>& reader,
                                                            bool limitSize);
    ~MotionDetectorFrameSource() override;

    void ResetWait() override;
    int GetWidth() override { return width_; }
    int GetHeight() override { return height_; }
    unsigned GetColorspace() override { return colorspace_; }
    bool UpdateSourceFrame(bool& formatChanged) override;
    int64_t GetSourceFrameTime() override;
    CFrameBufferBase* ProcessSourceFrame() override;

private:
    MotionDetectorFrameSource(const std::shared_ptr<cc_stream::MediaReaderRaw>& reader, bool limitSize);
    bool LoadVideoTransform(bool limitSize);

    std::shared_ptr<cc_stream::MediaReaderRaw> reader_;
    cc_stream::VideoRawStream::Position position_;
    bool limitSize_;
    boost::shared_ptr<CVideoTransformBase> transform_;
    // Set by the detector's thread at a format change, read by others (a
    // settings update fits the exclusion zones to the picture).
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<unsigned> colorspace_{0};
    int64_t frameTime_ = 0;
};
