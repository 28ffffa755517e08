// Any bytes as what a device-protocol device answers an archive request with:
// a search slice (read for a record search and for a one-record search) and
// a playback message (its type, its frame fields or its "info"). Bad input
// must end in std::runtime_error, never a crash, and what is read must hold
// together (records ordered inside themselves, frames inside the input).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include <kdsp/msgpack_utils.h>

#include "edge_archive/kdsp_video_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    msgpack::object_handle h;
    try {
        h = utils::msgpack::UnpackReferenced(reinterpret_cast<const char*>(data), size);
    } catch (const std::exception&) {
        return 0;
    }
    const msgpack::object& o = h.get();
    for (bool single : {false, true}) {
        std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> records;
        bool stopped = false;
        try {
            kdsp_arch::wire::ReadRecordsSlice(o, single, &records, &stopped);
        } catch (const std::runtime_error&) {
        }
        for (const auto& r : records)
            if (r->endTime < r->beginTime) std::abort();
        if (single && records.size() > 1) std::abort();
    }
    try {
        const kdsp_arch::wire::PlayMessage m = kdsp_arch::wire::ReadPlayMessage(o);
        if (m.type == "info") {
            video_arch2::ArchiveRecordInfo info(0, 0, video_arch2::EmptyCodecInfo());
            std::vector<std::string> notes;
            kdsp_arch::wire::ReadInfo(*m.data, &info, &notes);
            if (info.endTime < info.beginTime) std::abort();
        } else {
            const kdsp_arch::wire::FrameFields f = kdsp_arch::wire::ReadFrame(*m.data, m.type == "video");
            const uint8_t* p = f.payload;
            if (f.size && (p < data || p + f.size > data + size)) std::abort();
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
