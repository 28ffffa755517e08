// Hands an abandoned task to the installed finalizer (SetTaskFinalizer), or
// stops it on a short-lived thread of its own.
#pragma once

#include <boost/shared_ptr.hpp>
#include <video_archive/video_arch2.h>

namespace cc_archive {
void FinalizeTask(const boost::shared_ptr<CamCore::AbstractAsyncTask>& task);
}
