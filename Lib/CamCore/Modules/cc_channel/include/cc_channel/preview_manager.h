// "device.preview.request": opens a camera stream described in the command,
// collects one picture (a JPEG frame or an H.264 key-frame sequence) and
// uploads it by HTTP POST to the command's "upload_url"; the reply
// "device.preview.reply" tells how it went.
// Only the cloud link may ask for previews, the upload goes only to the
// configured hosts (over https unless configured otherwise), and at most a
// few previews run at once. Requests, results and timers run on the bus
// context "ctx.device.preview"; sources and uploads on threads of their own.
// The destructor stops every open preview and answers it with 503.
#pragma once

#include <memory>
#include <set>
#include <string>

#include <boost/shared_ptr.hpp>

#include "utils/http_client.h"

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace device_db {
class ProtocolManager;
}

namespace cc_channel {

struct PreviewOptions {
    std::set<std::string> sourceSchemes = {"rtsp", "rtsps", "http", "https"};
    // Hosts an upload may go to (the cloud's); empty: none.
    std::set<std::string> uploadHosts;
    bool requireHttps = true;
    unsigned maxTasks = 4;
    int timeoutMs = 20000;
    int restartMs = 5000;
    int uploadTimeoutMs = 5000;
};

class PreviewManager {
public:
    // Throws std::runtime_error "failed to register context", "failed to
    // register group" or "failed to register handlers: <error>".
    PreviewManager(const boost::shared_ptr<device_db::ProtocolManager>& registry, const utils::HttpProxyInfo& proxy,
                   const boost::shared_ptr<utils::mbus::MsgBus>& bus, const PreviewOptions& options = PreviewOptions());
    ~PreviewManager();
    PreviewManager(const PreviewManager&) = delete;
    PreviewManager& operator=(const PreviewManager&) = delete;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace cc_channel
