// The cloud command "file_proxy.request": reads a file beneath the archive
// folders and sends it back as "file_proxy.reply" commands carrying Base64
// chunks, paced to the asked bit rate. Each reply waits until the cloud
// transport has queued it. Only commands that came over the cloud link are
// served. One transfer at a time, on a task thread of its own.
//
// Request: {"cmd", "uid", "chunk_size"?, "args": {"path", "offset"?,
// "max_bitrate"? (kbit/s, 1024 bits each)}}. Replies: {"cmd", "uid",
// "chunk_num", "has_more", "args": {"offset", "body", "size"? (first),
// "status"? (200 first; the error status), "reason"? (error)}}; the JSON text
// of one reply never exceeds 131072 bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

class FileProxyRequestHandler {
public:
    // Throws std::runtime_error when the command cannot be subscribed.
    FileProxyRequestHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const std::vector<std::string>& roots);
    // Ends a running transfer within one chunk; no reply follows.
    ~FileProxyRequestHandler();
    FileProxyRequestHandler(const FileProxyRequestHandler&) = delete;
    FileProxyRequestHandler& operator=(const FileProxyRequestHandler&) = delete;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

namespace file_proxy {

// What a request asks for, read and checked; throws std::runtime_error
// naming the member that is wrong.
struct Request {
    std::string uid;
    size_t chunkSize = 0;  // 0: the largest that fits
    std::string path;
    int64_t offset = 0;
    uint64_t bitsPerSecond = 1024 * 1024;
};
Request ReadRequest(const Json::Value& cmd);

// The largest chunk of file data one reply can carry for this uid; 0 when
// none fits.
size_t LargestChunk(const std::string& uid);

}  // namespace file_proxy
