// What the peer of a TCP socket has taken of what this end sent.
#pragma once

#include <cstdint>

namespace http_backend {

// The bytes sent on the socket that the peer has acknowledged so far; false
// when the socket cannot tell (not TCP, a kernel without the count).
bool TcpBytesAcked(int fd, std::uint64_t* acked);

}  // namespace http_backend
