// The "dummy" driver: its source announces 640x480 RGB24 raw pictures and
// never delivers a frame. Start and Stop are called by one owner in turn.
#pragma once

#include "device_db/media.h"

namespace device_db {
namespace dummy {

class Protocol : public MediaOnlyProtocol {
public:
    Protocol() : MediaOnlyProtocol({"dummy"}) {}
    boost::shared_ptr<media::Source> GetMediaSource(const media::SourceSettings& settings) override;
};

class Source : public media::Source, public media::SourceWithCaps {
public:
    // Throws "dummy: already in use" while started, "dummy: null handler".
    void Start(const boost::shared_ptr<media::Handler>& handler) override;
    void Stop() override;
    int GetCaps() override { return 1; }

private:
    boost::shared_ptr<media::Handler> handler_;
};

}  // namespace dummy
}  // namespace device_db
