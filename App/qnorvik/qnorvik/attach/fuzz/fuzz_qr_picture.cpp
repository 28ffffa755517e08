// Pictures as a snapshot URL might serve them, handed to the QR parser.
#include <cstddef>
#include <cstdint>

#include "cc_attach_utils/hybrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static boost::shared_ptr<cc_attach_utils::QrParser> parser = [] {
        cc_attach_utils::QrOptions options;
        options.autoBinarization = true;
        return cc_attach_utils::CreateOpenCvQrParser(options);
    }();
    uint32_t w = 0, h = 0;
    cc_attach_utils::detail::PictureSizeFromHeader(data, size, &w, &h);
    parser->Parse(data, size);
    return 0;
}
