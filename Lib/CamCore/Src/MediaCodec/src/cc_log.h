// Log statements of the codec helpers on the "ccdll" logger.
#pragma once

#include "MediaCodec/CodecLoader.h"

#define CC_LOG(severity) ORV_LOG(ccdll, ::orvlog::severity)
