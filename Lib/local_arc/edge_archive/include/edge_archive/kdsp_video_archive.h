// The "kdsp" and "kdsp-local" archive kinds: recordings kept by a device
// that speaks the device protocol, asked for at search time ("archive.list",
// "archive.days") and played with "archive.get" under the request's credit
// window. The transport follows the archive URL's scheme.
//
// Threads: search answers are read on the device-protocol client's I/O
// thread (in the request's response callback), so a search task never
// blocks; each playback reads its messages and calls the play callback on a
// thread of its own. Stop and the destructors cancel the request (which
// waits for a running response callback) and join the playback thread:
// no callback of a task arrives after its Stop has returned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <msgpack.hpp>

#include <video_archive/rec_store_settings.h>
#include <video_archive/video_arch2.h>

namespace kdsp {
class Endpoint;
}

namespace kdsp_arch {

boost::shared_ptr<video_arch2::AbstractRecStore> CreateRecStore(const RecStoreSettings& settings, int* err);
// The archive over an endpoint at hand (CreateRecStore's second half); an
// empty pointer and *err 14 when the path or its query cannot be used.
boost::shared_ptr<video_arch2::AbstractRecStore> MakeRecStore(const RecStoreSettings& settings,
                                                              const boost::shared_ptr<kdsp::Endpoint>& endpoint,
                                                              int* err);

// The readers of what a device sends, open to tests and fuzzing. They throw
// std::runtime_error naming what is wrong (a missing key, a value of the
// wrong type, a negative duration).
namespace wire {

// One search slice: appends its records. Returns false when the slice has no
// "records" key; with single, stops after the first record (*stopped).
bool ReadRecordsSlice(const msgpack::object& payload, bool single,
                      std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* records, bool* stopped);

struct PlayMessage {
    std::string type;                  // "video", "audio", "info" or what the device sent
    const msgpack::object* data = nullptr;  // the "data" map
};
PlayMessage ReadPlayMessage(const msgpack::object& payload);

struct FrameFields {
    const unsigned char* payload = nullptr;
    uint32_t size = 0;
    int64_t ts = 0;
    bool key = false;
};
FrameFields ReadFrame(const msgpack::object& data, bool video);

// What an "info" packet says; warnings (a missing a_info or d_info) go to
// *notes, one line each.
void ReadInfo(const msgpack::object& data, video_arch2::ArchiveRecordInfo* info, std::vector<std::string>* notes);

}  // namespace wire
}  // namespace kdsp_arch
