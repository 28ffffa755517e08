// The alert-stream demuxers over any body in pieces of any size: the ISAPI
// multipart stream (part headers, alerts, notifications, pictures), the
// Dahua event and snapshot streams and the D-Link and 3S status lines. The
// second byte picks the stream. Failures may only be the splitter's own
// errors, which end a connection; events must carry a type.
#include <cstdint>
#include <stdexcept>

#include <device_db/motion_detector/alert_stream_detectors.h>
#include <device_db/motion_detector/multipart_http_stream_parser.h>
#include <utils/stream_message_demuxer.h>

#include "fuzz_handler.h"

using namespace device_db::motion_detector;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t which = data[1] % 5;
    boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> proto =
        which == 0 ? MakeIsapiStreamDemuxer()
        : which == 1 ? MakeDahuaSnapshotStreamDemuxer()
        : which == 2 ? MakeDahuaEventStreamDemuxer()
        : which == 3 ? MakeDlinkStreamDemuxer()
                     : Make3SStreamDemuxer();
    boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> d = proto->Clone();
    unsigned touched = 0;
    d->SetSink([&](device_db::event::Event& e) {
        if (e.type.empty()) __builtin_trap();
        touched += static_cast<unsigned>(e.data.toStyledString().size());
    });
    d->SetLogTag("fuzz#0");
    try {
        fuzz::FeedInPieces(data, size, [&](const uint8_t* p, size_t n) { d->WriteData(p, n); });
    } catch (const utils::OverflowError&) {
    }
    d->ProcessMessageComplete();
    d.reset();  // a Dahua repeat timer stops with its demuxer

    // The part parser alone, on the whole input.
    HttpStreamParser parser;
    parser.ProcessStreamMessage(reinterpret_cast<const char*>(data), size);
    if (parser.IsHeaderFound() && parser.GetHeaderOffset() + parser.GetHeaderSize() > size) __builtin_trap();
    const std::pair<const char*, size_t> content = parser.GetContent();
    for (size_t i = 0; i < content.second; ++i) touched += static_cast<uint8_t>(content.first[i]);
    return static_cast<int>(touched & 0);
}
