// Makes the media streams, and owns the private bus ("dispatcher") that
// their buffers hand to the workers made for them (new frames are announced
// by each buffer's own doorbell). Called from the configuring thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include <utils/media_circular_buffer.h>

#include "cc_streams/media_stream.h"

namespace cc_sniffer {
class SnifferBase;
}

namespace cc_stream {

struct StreamSettings {
    StreamKey key;
    std::string name;
    utils::MediaCircularBuffer::Limits limits{0, 0};
    bool disableTimeShift = false;
};

class StreamAllocator {
public:
    // How raw (decoded-picture) streams are made; the raw-picture streams
    // plug in here. Arguments: init params, dispatch bus, limits, time shift
    // enabled, core bus.
    using RawStreamFactory = std::function<MediaStreamRawBase*(
        const MediaStream::InitParams&, const boost::shared_ptr<utils::mbus::MsgBus>&,
        const utils::MediaCircularBuffer::Limits&, bool, const boost::shared_ptr<utils::mbus::MsgBus>&)>;
    static void SetRawStreamFactory(const RawStreamFactory& factory);

    StreamAllocator();
    ~StreamAllocator();
    StreamAllocator(const StreamAllocator&) = delete;
    StreamAllocator& operator=(const StreamAllocator&) = delete;

    // The caller owns the result (virtual destructor); null when no raw
    // streams can be made in this build.
    MediaStreamRawBase* NewStreamRaw(const StreamSettings& settings, const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    MediaStreamEncodedBase* NewStreamEncoded(const StreamSettings& settings, const std::string& url,
                                             const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                             const std::shared_ptr<cc_sniffer::SnifferBase>& sniffer);
    boost::shared_ptr<utils::mbus::MsgBus> GetDispatcherBus() const;

private:
    struct Private;
    Private* d_;
};

}  // namespace cc_stream
