#include "device_db/default_protocols.h"

#include "device_db/animation/animation_source.h"
#include "device_db/audio_input/audio_input.h"
#include "device_db/dummy/dummy_source.h"
#include "device_db/event_detectors.h"
#include "device_db/rtsp/rtsp_source.h"
#include "device_db/stream_drivers.h"
#include "device_db/vid_file_demux/file_source.h"
#include "device_db/webcam_grabber/webcam_source.h"

namespace device_db {

namespace {

template <class P>
void Add(ProtocolManager& manager) {
    manager.AddProtocol(boost::shared_ptr<Protocol>(new P));
}

}  // namespace

void AddDefaultProtocols(ProtocolManager& manager) {
    Add<rtsp::Protocol>(manager);
    Add<webcam_grabber::Protocol>(manager);
    Add<mjpeg::Protocol>(manager);
    Add<smt::Protocol>(manager);
    Add<http_flv::Protocol>(manager);
    Add<vid_file_demux::Protocol>(manager);
    Add<pkst::Protocol>(manager);
    Add<animation::Protocol>(manager);
    Add<microdigital::Protocol>(manager);
    Add<dummy::Protocol>(manager);
    Add<hikvision::Protocol>(manager);
    Add<dlink::Protocol>(manager);
    Add<event_3s::Protocol>(manager);
    Add<dahua::Protocol>(manager);
    Add<onvif::Protocol>(manager);
    Add<philips_ambda::Protocol>(manager);
    Add<smartcam::Protocol>(manager);
    Add<continuous::Protocol>(manager);
    Add<audio_input::Protocol>(manager);
}

}  // namespace device_db
