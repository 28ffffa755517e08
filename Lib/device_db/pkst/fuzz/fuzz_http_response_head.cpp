// Any bytes as the answer head of a pkst-http connection: read byte by byte
// into a 4096-byte buffer, then parsed.
#include <cstddef>
#include <cstdint>

#include "memory_client.h"  // of the tests
#include "utils/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryClient client(std::string(reinterpret_cast<const char*>(data), size), size ? 1 + data[0] % 61 : 1);
    char head[4096] = {};
    size_t received = 0;
    utils::AbstractCancellableClient::Error_t error = utils::AbstractCancellableClient::ErrNone;
    if (utils::RecvHttpRequestResponseHeader(&client, head, sizeof(head), &received, &error, -1)) {
        if (received > sizeof(head)) __builtin_trap();
        utils::HttpResponse response;
        if (response.Parse(head, head + received)) {
            std::string location;
            response.Options()->Value("Location", &location, true);
        }
    }
    return 0;
}
