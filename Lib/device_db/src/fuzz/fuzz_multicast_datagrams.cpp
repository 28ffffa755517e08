// The Ambarella and smartcam datagram parsers over any bytes: at most one
// event, of their own types.
#include <cstdint>
#include <string>

#include <device_db/motion_detector/multicast_vendors.h>
#include <utils/url.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static device_db::motion_detector::PhilipsAmbaMulticastMotionDetectorImpl amba("127.0.0.1");
    static device_db::motion_detector::SmartcamMulticastMotionDetectorImpl smartcam(
        utils::Url("smartcam://127.0.0.1", true));
    for (device_db::motion_detector::AbstractMulticastMotionDetectorImpl* impl :
         {static_cast<device_db::motion_detector::AbstractMulticastMotionDetectorImpl*>(&amba),
          static_cast<device_db::motion_detector::AbstractMulticastMotionDetectorImpl*>(&smartcam)}) {
        boost::optional<device_db::event::Event> event;
        impl->AcceptNewDatagram(data, size, event);
        if (event && event->type != "motion" && event->type != "sound") __builtin_trap();
    }
    return 0;
}
