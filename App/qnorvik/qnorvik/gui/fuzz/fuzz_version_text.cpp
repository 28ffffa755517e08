// The update check's reading of a version query's reply: the envelope, the
// version text in it and that text read as numbers; also any input read as
// a version text by itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "koravel_rest/client.h"
#include "update/VersionText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    ReadVersionParts(input, 4);
    try {
        const std::string text =
            koravel_rest::version3::Client::ReadVersion(koravel_rest::details::ParseRequestResult(200, input));
        const std::vector<unsigned> parts = ReadVersionParts(text, 3);
        if (parts.size() != 3) __builtin_trap();
    } catch (const koravel_rest::Error&) {
    }
    return 0;
}
