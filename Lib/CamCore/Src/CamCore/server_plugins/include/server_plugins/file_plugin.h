// The "file" plug-in: "POST" {"files": [paths], "url", "retryTimeout"?
// ("5/10/30": seconds before each retry)} queues an upload of the files as
// one multipart/form-data POST and returns at once; one worker thread sends
// the queued uploads one after another.
//
// Only regular files beneath the given roots are sent, only to https URLs
// or to URLs that begin with an allowed prefix, and never to an address
// that utils::OutboundAddressAllowed refuses. Each attempt sends exactly
// the prepared length; a file that shrank meanwhile fails the attempt.
//
// Threading: run may be called from any thread; it blocks while 200
// uploads wait. Destruction cancels a running upload and a retry wait.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <orvlog/logger.h>
#include <plugins2/plugin.h>
#include <utils/http_client.h>

ORV_LOG_DECLARE_LOGGER(file_plugin);

namespace file_plugin {

struct Options {
    utils::HttpProxyInfo proxy;
    std::vector<std::string> roots;           // folders files may be sent from
    std::vector<std::string> allowedPrefixes;  // non-https URLs allowed when they begin so
    int attemptTimeoutMs = 60000;              // connect, send and each receive of one attempt
};

std::shared_ptr<Koravel::Plugin::AbstractPlugin> CreateFilePlugin(const Options& options,
                                                                  utils::AbstractHttpRequestCallback* callback);

// The parts of the multipart body, for the tests and the fuzz target.
extern const char* const kBoundary;
// A file name as it goes into the part header: '"', CR, LF and '%' percent-encoded.
std::string EscapeFileName(const std::string& name);
std::string PartHeader(const std::string& escapedName);
std::string Closing();
// The retry delays of a "retryTimeout" text, in seconds.
std::vector<uint32_t> ParseRetryDelays(const std::string& text);
// Whether an upload may go to the URL; *why says why not.
bool UploadUrlAllowed(const std::string& url, const std::vector<std::string>& allowedPrefixes, std::string* why);

}  // namespace file_plugin
