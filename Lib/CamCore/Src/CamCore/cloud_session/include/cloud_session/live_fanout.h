// Live video of one camera stream to many cloud viewers from one reader.
//
// A LiveFanout reads the stream once, on one task of its own: each frame is
// packed once into a shared, reference-counted frame packet (motion part
// off), which every viewer of that stream queues on its own data connection.
// A viewer that wants motion data packs its own copy of the frame. Each
// viewer keeps its own start (the first video key frame written after it
// joined), its own queue with its own drop rule when its connection lags, and
// its own stop; a slow viewer never holds the reader or the other viewers.
//
// LiveFanouts is the registry: one fan-out per stream key and live-frame
// flags, started by the first viewer and stopped when the last one leaves.
//
// Threads: Join and Leave from any thread but the fan-out's own task; the
// viewer's hooks run on the fan-out's task, but Kick, which runs on the I/O
// thread of the kernel the viewer names (KickKernel). After Leave has
// returned, no hook reaches the viewer any more.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include <boost/optional.hpp>

#include <NetworkKernel/NetworkKernel.h>
#include <NetworkKernel/ProxyDataPacket.h>
#include <cc_streams/media_reader_helper.h>

namespace cloud_session {

struct SessionEnv;

// One live frame packet (command 1), its length stored; read only once it
// is handed out.
struct LiveFrame {
    CProxyDataPacket packet;
    bool video = false;
    bool key = false;
    int64_t writeTime = 0;  // monotonic ms, when the stream buffer got it
};
using LiveFramePtr = std::shared_ptr<const LiveFrame>;

// A viewer of a fan-out (the live reader of one data connection).
class LiveViewer {
public:
    virtual ~LiveViewer() = default;
    // The stream's parameters changed; false ends this viewer's frames.
    virtual bool OnStreamParams(const cc_stream::EncodedStream::Meta& metadata) = 0;
    // A frame: shared is the packet with the motion part off; raw is the
    // frame in the stream buffer, valid during the call only. Returns false
    // to end this viewer's frames; *kick asks for Kick after the frame
    // reached every viewer.
    virtual bool OnLiveFrame(const LiveFramePtr& shared, const cc_stream::EncodedStream::Packet& raw,
                             bool* kick) = 0;
    // Outside the frame buffer's lock: start sending what was queued.
    virtual void Kick() = 0;
    // The network kernel whose I/O thread may run Kick, or none: Kick then
    // runs on the fan-out's task.
    virtual CNetworkKernelBase* KickKernel() { return nullptr; }
};

// Builds the live frame packet (command 1) of p into packet, its length
// stored. motionTime and grid: the viewer's motion state, used only when
// motionOn.
bool PackLiveFramePacket(const SessionEnv& env, const cc_stream::StreamKey& key, unsigned liveFlags, bool motionOn,
                         int64_t* motionTime, std::vector<uint8_t>* grid,
                         const cc_stream::EncodedStream::Packet& p, CProxyDataPacket* packet);

class LiveFanout : public cc_stream::MediaReaderHelper, public std::enable_shared_from_this<LiveFanout> {
public:
    LiveFanout(cc_stream::MediaReaderManager& readers, const SessionEnv& env, unsigned liveFlags);
    ~LiveFanout() override;

    bool Start(const cc_stream::ConverterInfo& info);
    void Stop();
    void Add(LiveViewer* viewer);
    // False when the viewer was not there (it had ended itself).
    bool Remove(LiveViewer* viewer);
    size_t ViewerCount() const;

protected:
    bool ContinueAfterParamsChanged(const cc_stream::EncodedStream::Meta& metadata) override;
    bool CheckFrame(const cc_stream::EncodedStream::Meta&) override { return true; }
    bool PackFrame(const cc_stream::EncodedStream::Packet& packet) override;
    bool SendFrame() override;

private:
    friend struct LiveKicks;
    // On the kernel's I/O thread: the kicks queued for it.
    void KickQueued();

    const SessionEnv& env_;
    const unsigned liveFlags_;
    // A viewer that leaves waits for a frame's distribution or kicks, and
    // leaves the kicks still to come.
    mutable std::mutex viewersLock_;
    std::vector<LiveViewer*> viewers_;
    std::vector<LiveViewer*> kicks_;
    // Kicks that wait for one event of kickKernel_'s I/O thread, which
    // kicks them all there: one post from this task for a frame instead of
    // one for each viewer, and each viewer's queueing, its locks and its
    // memory stay on that thread.
    std::vector<LiveViewer*> queuedKicks_;
    CNetworkKernelBase* kickKernel_ = nullptr;
    NkEventId kickEvent_ = kNkEventNone;
    // The stream's parameters as last seen: a viewer that joins later
    // starts with them.
    boost::optional<cc_stream::EncodedStream::Meta> params_;
};

class LiveFanouts {
public:
    // The stream read as the camera sends it, the live-frame flags, and
    // whether the stream's own audio goes along.
    using Key = std::tuple<cc_stream::StreamKey, unsigned, bool>;

    // The shared reader a live start of info would use: none when it needs
    // transcoding of its own (or there is no such stream).
    static boost::optional<Key> SharedKey(const cc_stream::ConverterInfo& info, unsigned liveFlags,
                                          cc_stream::MediaReaderManager& readers);
    // The fan-out of key for a new viewer, started for the first; empty when
    // the stream cannot be read.
    std::shared_ptr<LiveFanout> Join(LiveViewer* viewer, const Key& key, const cc_stream::ConverterInfo& info,
                                     const SessionEnv& env, cc_stream::MediaReaderManager& readers);
    // Takes the viewer off; the last viewer's leave stops the reader.
    void Leave(const std::shared_ptr<LiveFanout>& fanout, LiveViewer* viewer);
    // Readers running (for tests and statistics).
    size_t Count() const;

private:
    mutable std::mutex lock_;
    std::map<Key, std::shared_ptr<LiveFanout>> fanouts_;
};

}  // namespace cloud_session
