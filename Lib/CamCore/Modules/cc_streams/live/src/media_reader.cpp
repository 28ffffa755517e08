#include "cc_streams/media_reader.h"

#include <utils/time.h>

#include "cc_streams/stream_format.h"

namespace cc_stream {

void PrintNoFrameLog(MediaStream* stream, const std::string& readerName) {
    ORV_LOG_DEBUG(stream) << "<MediaReader> " << "Failed to wait new frame, "
                          << (stream ? stream->GetStreamName() : std::string("NULL")) << ", reader = " << readerName;
}

unsigned ReaderWaitSeconds(unsigned attempt) {
    static const unsigned kSteps[] = {5, 5, 5, 10, 15, 30, 60, 300};
    return kSteps[attempt < 7 ? attempt : 7];
}

void ReaderLoop::PrintPosition(const std::string& text, const std::string& name, int64_t frameTime, int64_t writeTime) {
    ORV_LOG_WARNING(stream) << "<ReaderLoop> " << text << " <" << name << ">: " << "timestamp: " << frameTime
                            << "; write_time: " << writeTime << "; shift: " << utils::GetMonotonicTimeInMs() - writeTime;
}

}  // namespace cc_stream
