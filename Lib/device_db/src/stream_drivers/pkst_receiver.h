// The receiver thread behind a pkst media source: connects by URL (following
// HTTP redirects), reads packets and hands them to the media handler and the
// inline detector. Started by the constructor; the destructor cancels and
// joins (never call it on the receiver's own thread). A connected socket
// given to it (the source's look at the camera) is its first connection.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "device_db/media.h"
#include "device_db/pkst.h"
#include "pkst/packet.h"
#include "utils/http_client.h"
#include "utils/log_limit.h"

namespace utils {
class AsyncTaskResult;
}

namespace pkst {

class VideoReceiverThread {
public:
    VideoReceiverThread(const std::string& url, const boost::shared_ptr<device_db::media::Handler>& handler,
                        bool audioEnabled, PKSTInlineMotionDetector* detector, int connectedFd = -1);
    ~VideoReceiverThread();
    VideoReceiverThread(const VideoReceiverThread&) = delete;
    VideoReceiverThread& operator=(const VideoReceiverThread&) = delete;

private:
    void ThreadFunction();
    bool ProcessStreamDesc(const utils::pkst::PkstPacket& packet);
    bool ProcessVideoFrame(const utils::pkst::PkstPacket& packet);
    bool ProcessAudioFrame(const utils::pkst::PkstPacket& packet);
    bool ProcessEvent(const utils::pkst::PkstPacket& packet);

    utils::ClientCancelWrapper<utils::StreamSocketClient> client_;
    std::string url_;
    boost::shared_ptr<device_db::media::Handler> handler_;
    bool audioEnabled_;
    PKSTInlineMotionDetector* detector_;
    int connectedFd_;
    TimestampChecker videoChecker_;
    TimestampChecker audioChecker_;
    utils::LogLimit unknownTypes_;
    utils::LogLimit unknownEvents_;
    boost::shared_ptr<utils::AsyncTaskResult> task_;
};

// How a pkst URL is reached; false on every failure (logged). A redirect
// (HTTP 301, 302, 307) gives true with *redirected set and the target in
// *location. connectedFd (taken in every case): a connected TCP socket to
// the URL's host and port, used instead of connecting.
bool ConnectByUrl(utils::StreamSocketClient* client, const std::string& url, bool* redirected,
                  std::string* location, int connectedFd = -1);

// TCP keep-alive for pkst-tcp connections, which otherwise wait without a
// time-out: a peer that vanishes without closing ends the wait.
void EnableKeepAlive(utils::StreamSocketClient* client);

}  // namespace pkst
