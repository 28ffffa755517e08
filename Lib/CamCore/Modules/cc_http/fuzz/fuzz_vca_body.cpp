// Any POST or PUT body of "/vca/<module>/config", as JSON and as a form: a
// JSON object, or 400.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cc_http/vca_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    for (const char* type : {"application/json", ""}) {
        try {
            if (!cc_http_backend::ReadVcaConfigBody(body, type).isObject()) abort();
        } catch (const http_backend::HttpException& e) {
            if (e.status != boost::beast::http::status::bad_request) abort();
        }
    }
    return 0;
}
