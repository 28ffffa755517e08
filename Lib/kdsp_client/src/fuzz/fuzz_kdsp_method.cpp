// The method extractor over any first data unit.
#include <cstddef>
#include <cstdint>

#include "request_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kdsp::Request::Data d;
    d.GetBuffer().assign(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    const boost::string_view m = kdsp::detail::KdspRequest::ExtractMethod(d);
    if (!m.empty() && (m.data() < d.GetBuffer().data() || m.data() + m.size() > d.GetBuffer().data() + size))
        __builtin_trap();
    return 0;
}
