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
    // Prototypes made once: each holds a 1 MiB body buffer.
    static const boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> protos[] = {
        MakeIsapiStreamDemuxer(), MakeDahuaSnapshotStreamDemuxer(), MakeDahuaEventStreamDemuxer(),
        MakeDlinkStreamDemuxer(), Make3SStreamDemuxer()};
    boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> d = protos[data[1] % 5]->Clone();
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
