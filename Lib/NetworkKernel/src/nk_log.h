// Log statements of the kernel: "netkern" for the engine, the session, the
// packet receivers and the listener; "ccdll" for the TLS layer, the pool, the
// watchdog, the WebSocket client and the send queue.
#pragma once

#include <orvlog/logger.h>

#include "NetworkKernel/NetworkKernel.h"
#include "utils/legacy/ccdll_logger.h"

// NK_LOG(Error, "Create") << "already created!" gives "[NetworkKernel]Create: already created!"
#define NK_LOG(sev, op) ORV_LOG(netkern, ::orvlog::sev) << "[NetworkKernel]" << op << ": "
#define NK_CLS_LOG(sev, cls, op) ORV_LOG(netkern, ::orvlog::sev) << "[" cls "]" << op << ": "
#define CC_NK_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev)
