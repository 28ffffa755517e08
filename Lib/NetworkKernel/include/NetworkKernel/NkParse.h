// Searches shared by the kernel's receivers that peek at arriving bytes and
// consume exactly one unit. Pure functions; any thread.
#pragma once

#include <cstdint>

// The end of an HTTP-style head: the first CR LF CR LF. Only start positions
// that the last peek (lastPeek bytes at the end of received) can complete are
// examined, so a terminator straddling two peeks is found and earlier bytes
// are not searched again. True with *headerLength the position just after it.
bool NkFindHeaderEnd(const unsigned char* buffer, uint32_t received, uint32_t lastPeek, uint32_t* headerLength);
