// Any POST body through the "/plugin/mdctl" reader: a change, or 400.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cc_http/mdctl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const cc_http_backend::MdCtlChange c =
            cc_http_backend::ReadMdCtlBody(std::string(reinterpret_cast<const char*>(data), size));
        for (const auto& z : c.zones)
            if (z[0] >= z[2] || z[1] >= z[3] || z[2] > 10000 || z[3] > 10000) abort();
        if (c.sensitivity && *c.sensitivity > 100) abort();
    } catch (const http_backend::HttpException& e) {
        if (e.status != boost::beast::http::status::bad_request) abort();
    }
    return 0;
}
