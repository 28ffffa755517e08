// Text on its way to a log line or a reply: credentials hidden, and one
// record kept on one line whatever a client wrote into it. Stateless; any
// thread. Part of utils_base, so the logging library applies it to every
// line it writes.
#pragma once

#include <string>

namespace utils {

// True for names that hold credentials ("password", "pwd", "authToken",
// "sessionId", "client_secret", "api_key", "key", ...), compared without
// case and without "_" and "-".
bool IsCredentialName(const std::string& name);

// The text with the value of every URL query argument ("?" or "&" or ";",
// name, "=", value) whose name is a credential replaced by "***". Names are
// percent-decoded first, as the server's query parser reads them, so
// "auth%54oken=x" is hidden as "authToken=x" is.
std::string MaskQuerySecrets(const std::string& text);

// Control characters written as escapes ("\n", "\r", "\x1b"); tabs stay.
// Line ends at the very end are dropped.
std::string EscapeControlChars(const std::string& text);

}  // namespace utils
