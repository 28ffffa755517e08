// The network stream drivers' protocols as the built-in table registers them.
// Their sources are not built yet: each protocol answers every request with
// null and says so once in the log. The drivers plug in behind these classes.
#pragma once

#include "device_db/event.h"
#include "device_db/media.h"

namespace mjpeg {
class Protocol : public device_db::MediaOnlyProtocol {
public:
    Protocol();
    boost::shared_ptr<device_db::media::Source> GetMediaSource(const device_db::media::SourceSettings&) override;
};
}  // namespace mjpeg

namespace smt {
class Protocol : public device_db::MediaOnlyProtocol {
public:
    Protocol();
    boost::shared_ptr<device_db::media::Source> GetMediaSource(const device_db::media::SourceSettings&) override;
};
}  // namespace smt

namespace http_flv {
class Protocol : public device_db::MediaOnlyProtocol {
public:
    Protocol();
    boost::shared_ptr<device_db::media::Source> GetMediaSource(const device_db::media::SourceSettings&) override;
};
}  // namespace http_flv

namespace microdigital {
class Protocol : public device_db::MediaOnlyProtocol {
public:
    Protocol();
    boost::shared_ptr<device_db::media::Source> GetMediaSource(const device_db::media::SourceSettings&) override;
};
}  // namespace microdigital

#include "device_db/pkst.h"
