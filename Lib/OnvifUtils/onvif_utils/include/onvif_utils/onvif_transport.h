// Sending an ONVIF request to a service address and judging the answer.
// Every call blocks its caller until the answer is in, the time-out (counted
// from the start of the exchange) runs out, or another thread cancels the
// client it was given (ClientCancelWrapper::Cancel). Any number of threads
// may send at once; they share nothing.
//
// TLS connections verify the device's certificate against the CAs and its
// name, unless the caller pins the SHA-256 of the one certificate it accepts
// (a self-signed camera). HTTP Digest is answered after a 401; Basic only
// over TLS. A redirect to another host or port is followed without the HTTP
// credentials, and not at all for a signed request.
#pragma once

#include <string>
#include <utility>

#include <utils/http_client.h>

#include "onvif_utils/onvif_request.h"

namespace onvif_utils {

// How to reach a device beyond its address.
struct TransportOptions {
    // SHA-256 of the device's certificate, 64 hex digits (colons allowed);
    // empty: verify against the CAs.
    std::string pinnedSha256;
    // Largest answer kept; 0: the parsers' usual cap.
    size_t maxAnswerBytes = 0;
};

// The text of the answer and its HTTP status (-1: no status). The text is
// kept for 200 and for the SOAP faults that come with 400 and 500, at most
// one byte past the cap (TransportOptions::maxAnswerBytes).
typedef std::pair<std::string, int> RawAnswer;

struct SoapFault {
    std::string code;
    std::string subcode;
    std::string reason;
};

RawAnswer SendRequest(const std::string& url, const OnvifRequest& request, int timeoutMs,
                      const TransportOptions& options = TransportOptions());
// error (when given) gets the client's outcome of the exchange.
RawAnswer SendRequest(utils::ClientCancelWrapper<utils::StreamSocketClient>* client, const std::string& url,
                      const OnvifRequest& request, int timeoutMs,
                      const TransportOptions& options = TransportOptions(),
                      utils::AbstractHttpRequestCallback::Error_t* error = nullptr);

// The answer text of a request that succeeded, or std::runtime_error with
// "(STATUS)[NAME] ..." saying why not.
std::string SendRequestAndGetAnswer(const std::string& url, const OnvifRequest& request, int timeoutMs,
                                    const std::string& name, const TransportOptions& options = TransportOptions());
std::string SendRequestAndGetAnswer(utils::ClientCancelWrapper<utils::StreamSocketClient>* client,
                                    const std::string& url, const OnvifRequest& request, int timeoutMs,
                                    const std::string& name, const TransportOptions& options = TransportOptions());

// Judges a raw answer: returns its text or throws. error is the HTTP client's
// outcome when the exchange failed without a status (time-out, refused
// connection, TLS failure...).
std::string AnalyzeAnswerOnErrors(const std::string& url, const RawAnswer& answer, const std::string& name,
                                  utils::AbstractHttpRequestCallback::Error_t error =
                                      utils::AbstractHttpRequestCallback::HttpTimeout);

// Whether the text of a failure SendRequestAndGetAnswer threw says that
// the device refused the credentials (HTTP 401 or a NotAuthorized fault),
// which cameras count towards locking the account.
bool IsCredentialsRefusal(const std::string& errorText);

namespace parser {

// The SOAP 1.2 fault of an answer; all empty when there is none or the
// answer cannot be read.
SoapFault OnvifErrorResponse(const std::string& answer);

}  // namespace parser
}  // namespace onvif_utils
