// The watchdog of the live streams. It holds a client on every camera's main
// stream (unless forced as active), on streams without usable video
// parameters until they have them, and on streams other modules ask for. On
// a timer it restarts streams with clients that delivered nothing for more
// than 22 s, or than the camera's online window when that is longer (a
// camera of one picture a minute, stream_health.h), telling the
// "notify_stream" plug-in first when silent for 60 s or more; and, when
// allowed, up to 5 encoded streams per tick that have run 12 hours since
// going online. Every second, apart from that, a stream whose
// frames stopped goes offline (MediaStream::FollowHealth). All ages are on the monotonic clock (NowMs).
#pragma once

#include <map>
#include <memory>
#include <set>

#include <boost/shared_ptr.hpp>

#include <utils/async_task.h>
#include <utils/mutex.h>

#include "cc_streams/media_stream_manager.h"

namespace cc_stream {

class StreamWatch {
public:
    StreamWatch();
    ~StreamWatch();
    StreamWatch(const StreamWatch&) = delete;
    StreamWatch& operator=(const StreamWatch&) = delete;

    bool Start(MediaStreamManager* streams, unsigned delayMs, unsigned periodMs, bool forceRestart);
    void Stop();
    bool AddVideoStreamIfNotWatched(MediaStream* stream);
    void RemoveVideoStream(MediaStream* stream);
    void RemoveAllVideoStreams(bool all);
    void AddDefaultWatchedStreams();
    // While running: the streams held by default follow the cameras added,
    // changed and removed since the start (a stream that is gone is let go,
    // a new one held as at the start). Any thread but a tick's.
    void FollowStreams();
    void RemoveAvailableStreamClients();
    // One tick; public so the core (and tests) can run one at will.
    bool StreamWatchTimerProc(unsigned* periodMs);
    bool HealthTimerProc(unsigned* periodMs);

    size_t HeldCount() const;

private:
    using ClientSet = std::map<MediaStream*, boost::shared_ptr<MediaStreamClient>>;

    MediaStreamManager* streams_ = nullptr;
    boost::shared_ptr<utils::AsyncTimerCtl> timer_;
    boost::shared_ptr<utils::AsyncTimerCtl> healthTimer_;
    mutable utils::ThreadMutex lock_;
    ClientSet default_;
    ClientSet requested_;
    ClientSet unavailable_;
    bool forceRestart_ = false;
    // Streams said to be silent and not back since (the timer's thread only).
    std::set<const MediaStream*> offline_;
};

}  // namespace cc_stream
