// The multipart parser over any response in pieces of any size: parts are
// never longer than the limit and every byte given is consumed.
#include <algorithm>
#include <cstdint>

#include "fuzz_handler.h"
#include "http_multipart_mixed_parser/http_multipart_mixed_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned sum = 0;
    utils::HttpMultipartMixedParser parser(
        [&](const void* part, unsigned long n) {
            if (n > 4096) __builtin_trap();
            for (unsigned long i = 0; i < n; ++i) sum += static_cast<const uint8_t*>(part)[i];
        },
        256, 4096);
    try {
        fuzz::FeedInPieces(data, size, [&](const uint8_t* p, size_t n) {
            if (parser.ParseStream(p, n) != n) __builtin_trap();
        });
    } catch (const utils::BadStreamError&) {
    }
    return 0;
}
