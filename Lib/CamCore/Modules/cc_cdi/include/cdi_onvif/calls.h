// The SOAP exchanges of one ONVIF device service share one stop mark: the
// ONVIF client's cancellable call set (see onvif_utils/cancellable_calls.h).
#pragma once

#include <onvif_utils/cancellable_calls.h>

namespace cdi_onvif {

typedef onvif_utils::CancellableCalls CancellableCalls;

}  // namespace cdi_onvif
