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

// The URL with its password replaced by mask and every other byte kept: the
// user information runs from "//" to the last "@" before the first "/", "?"
// or "#", as the URL is read when it is opened, so a raw "@" or ":" in the
// password is hidden with the rest. A URL without a password is unchanged.
std::string MaskUrlPassword(const std::string& url, const std::string& mask);
// The same for every URL in a free text (a log line), where a blank, a
// quote or a bracket also ends an address; a password already hidden (all
// "*", or "*password*") is left as it is.
std::string MaskUrlPasswordsInText(const std::string& text, const std::string& mask);

// Control characters written as escapes ("\n", "\r", "\x1b"); tabs stay.
// Line ends at the very end are dropped.
std::string EscapeControlChars(const std::string& text);

}  // namespace utils
