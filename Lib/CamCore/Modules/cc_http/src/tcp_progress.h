// What the peer of a TCP socket has taken of what this end sent.
#pragma once

#include <cstdint>

namespace http_backend {

// The bytes sent on the socket that the peer has acknowledged so far, and
// those written to it that it has not acknowledged yet (in flight or not
// sent); false when the socket cannot tell (not TCP, a kernel without the
// count).
bool TcpProgress(int fd, std::uint64_t* acked, std::uint64_t* unacked);

}  // namespace http_backend
