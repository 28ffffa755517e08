// Where the codec helpers find the core's codec loader and hardware
// acceleration manager. The core facade registers its own when it is created
// and withdraws them (null, null) before it is destroyed; without a
// registration the helpers use a loader of this library (the loader holds no
// state) and no hardware acceleration.
//
// Threading: registration and look-ups may come from any thread; a
// registration must outlive every helper that works while it is in place.
#pragma once

#include "MediaCodec/CodecLoader.h"

namespace cc_hwaccel {
class Manager;
}

namespace cc_codec {

void RegisterCoreServices(CCodecLoader* loader, cc_hwaccel::Manager* manager);
CCodecLoader& CodecLoader();
cc_hwaccel::Manager* HwAccelManager();

}  // namespace cc_codec
