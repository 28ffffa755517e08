// Where an RTSP URL's credentials may go: the host and port it names.
#pragma once

#include <string>

namespace rtspfeed {

// "host:port" of an rtsp:// or rtsps:// URL, the host in lower case and the
// scheme's port when none is given; empty when the text does not parse.
std::string Origin(const std::string& url);

// The log line of a redirect away from the credentials' host and port.
std::string RedirectNote(const std::string& from, const std::string& to);

}  // namespace rtspfeed
