// The JSON writers against jsoncpp's own on any text it parses: a document
// saved through them must be the very bytes StyledWriter (or FastWriter)
// gives, comments and all.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <json/reader.h>
#include <json/writer.h>

#include "utils/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    Json::Value value;
    bool parsed = false;
    try {
        // The reader the settings files are read with, comments collected.
        parsed = Json::Reader().parse(text, text + size, value, true);
    } catch (const std::exception&) {
        // Refused by the reader (nested too deep): nothing to write.
    }
    if (!parsed) return 0;
    Json::FastWriter fast;
    fast.omitEndingLineFeed();
    const struct {
        const char* form;
        std::string ours, jsoncpp;
    } texts[] = {{"styled", utils::StyledJson(value), Json::StyledWriter().write(value)},
                 {"compact", utils::CompactJson(value), fast.write(value)}};
    for (const auto& t : texts) {
        if (t.ours == t.jsoncpp) continue;
        std::fprintf(stderr, "%s texts differ:\nours    [%s]\njsoncpp [%s]\n", t.form, t.ours.c_str(), t.jsoncpp.c_str());
        std::abort();
    }
    return 0;
}
