// The built-in driver table. The core calls AddDefaultProtocols once, right
// after making its ProtocolManager and before adding protocols of its own.
#pragma once

#include "device_db/protocol_manager.h"

namespace device_db {

// Registers the built-in protocols in table order. An exception while one is
// made or added propagates; those added before it stay registered.
void AddDefaultProtocols(ProtocolManager& manager);

}  // namespace device_db
