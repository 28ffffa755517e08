// JSON for log lines: compact, long strings shortened, and credentials never
// in the clear. A member whose name looks like a password, token, session id,
// secret or key shows "***" at any depth; the user part of a URL-like string
// shows "***" too. Stateless; any thread.
#pragma once

#include <string>

#include <json/value.h>

namespace cc_jsoncmd {

// True for member names that hold credentials ("password", "authToken",
// "sessionId", "client_secret", "api_key", ...), compared without case.
bool IsCredentialKey(const std::string& name);

// The value with every credential replaced by "***" (see above).
Json::Value MaskCredentials(const Json::Value& value);

// Compact one-line text of the masked value, strings longer than maxString
// characters cut with "...", ending in "\n".
std::string LogJsonText(const Json::Value& value, size_t maxString = 256);

}  // namespace cc_jsoncmd
