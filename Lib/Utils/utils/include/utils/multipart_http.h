// One "multipart/form-data" HTTP request whose parts come from memory or
// from files; files are streamed in 2048-byte pieces, never loaded whole.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "utils/http_client.h"

namespace utils {
namespace MultipartHttp {

struct Part {
    std::string form_field_name;  // required
    std::string content_type;     // "application/octet-stream" when empty
    std::string file_path;        // the part's body is this file's content...
    std::string data;             // ...or these bytes when file_path is empty
};

struct Request {
    std::vector<Part> parts;  // at least one, sent in order
    std::string request_method;
    std::string url;
    std::string boundary;  // empty: the default boundary
    HttpRequestParams params;
};

}  // namespace MultipartHttp

// Sends the request synchronously on the calling thread through client
// (another thread may cancel it there). result receives one
// {"http_code", "http_response_content"} entry per response head. True when
// the request ended without error and with status 200. Throws
// std::runtime_error "Error in request" for an invalid request. callback
// (may be null) also sees the response.
bool PerformMultipartSend(boost::shared_ptr<MultipartHttp::Request> request, const HttpProxyInfo& proxy,
                          ClientCancelWrapper<StreamSocketClient>* client, Json::Value& result,
                          AbstractHttpRequestCallback* callback);

}  // namespace utils
