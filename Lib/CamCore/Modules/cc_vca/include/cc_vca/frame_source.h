// The pictures an analytics processor analyses: the next decoded picture of
// a stream's raw reader, paced to a frame rate limit, scaled down to a width
// limit and converted to a colour space the processor accepts.
//
// Threading: GetNewFrame and what it calls run on the processor's frame
// thread; ResetWait may come from any thread, cancels the reader for good and
// ends a wait for the next turn at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>
#include <cc_streams/media_reader_raw.h>
#include <cc_streams/stream_dispatcher.h>

#include "cc_vca/core_access.h"

class CFrameBufferBase;
class CVideoTransformBase;

namespace orvlog {
class Logger;
}
// The analytics logger "ccdll_analyt" (a branch of "ccdll").
orvlog::Logger& orv_log_logger__ccdll_analyt();

namespace cc_vca {

// Which of a camera's streams a processor reads.
enum StreamType : int32_t {
    kStreamHigh = 0,
    kStreamMedium = 1,
    kStreamLow = 2,
    kStreamAuto = 3,  // the lowest quality still at least the processor's minimum size
};

// "high", "mid"/"medium", "low", "auto" in any case; anything else is the
// high stream, with a warning under the caller's tag.
StreamType GetAnalyticsStreamType(const std::string& value, const std::string& tag);
cc_stream::MediaStream* SelectVideoStream(const CoreAccess& core, const utils::StreamId& stream, StreamType type,
                                          unsigned minWidth, unsigned minHeight);

class FrameSource {
public:
    // Empty on failure; never throws.
    static std::shared_ptr<FrameSource> New(const std::shared_ptr<cc_stream::MediaReaderRaw>& reader, int maxWidth,
                                            int supportedColorspaces, int defaultColorspace, unsigned fpsLimit);
    FrameSource(const std::shared_ptr<cc_stream::MediaReaderRaw>& reader, int maxWidth, int supportedColorspaces,
                int defaultColorspace, unsigned fpsLimit);
    ~FrameSource();
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // Blocks until the next picture; null when the reader was cancelled or
    // the picture could not be read or converted. *paramsChanged is true
    // when the picture came with new parameters. The picture stays valid
    // until the next call or ReleaseFrame.
    CFrameBufferBase* GetNewFrame(bool* paramsChanged);
    // Gives the stream's picture back: the stream has a few pooled pictures
    // only, and a processor that held one while it waits for its next turn
    // would leave the camera without buffers.
    void ReleaseFrame() { position_.DropPicture(); }
    bool UpdateSourceFrame(bool& paramsChanged);
    CFrameBufferBase* ProcessSourceFrame();
    bool LoadVideoTransform(const boost::shared_ptr<CFrameBufferBase>& frame, int maxWidth, int supported,
                            int defaultCsp);
    void ResetWait();
    bool IsRunning() const;
    int64_t GetSourceFrameTime() const;
    uint32_t FrameInterval() const { return interval_; }

    int outWidth = 0;
    int outHeight = 0;
    int outCsp = 0;

private:
    // Waits until the next picture is due; false when ResetWait came first.
    bool WaitForTurn(uint32_t ms);

    uint32_t interval_ = 0;
    int64_t lastFrameTime_ = 0;
    std::shared_ptr<cc_stream::MediaReaderRaw> reader_;
    cc_stream::VideoRawStream::Position position_;
    boost::shared_ptr<CVideoTransformBase> transform_;
    int maxWidth_ = 0;
    int supported_ = 0;
    int defaultCsp_ = 0;
    int64_t frameTime_ = 0;
    // Rung once by ResetWait. A plain futex wait: a condition variable's
    // wait ends with a wake-up call on its mutex every time, one system call
    // per picture that costs the more the more threads sleep in the process.
    cc_stream::FrameDoorbell cancelled_;
};

}  // namespace cc_vca
