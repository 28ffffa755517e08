// The JSON writers against jsoncpp's own on any text it parses: a document
// saved through them must be the very bytes StyledWriter (or FastWriter)
// gives, comments and all. And the reader against jsoncpp's on any text:
// the same verdict, error text and document.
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
    Json::Reader reader;
    int parsed = 0;  // 1 parsed, 0 refused, -1 thrown
    try {
        // The reader the settings files are read with, comments collected.
        parsed = reader.parse(text, text + size, value, true) ? 1 : 0;
    } catch (const std::exception&) {
        // Refused by the reader (nested too deep): nothing to write.
        parsed = -1;
    }
    Json::Value read;
    std::string error;
    int ours = 0;
    try {
        ours = utils::ParseJson(text, text + size, &read, &error) ? 1 : 0;
    } catch (const std::exception&) {
        ours = -1;
    }
    bool same = ours == parsed;
    if (same && parsed == 1) same = read == value && Json::StyledWriter().write(read) == Json::StyledWriter().write(value);
    if (same && parsed == 0) same = error == reader.getFormattedErrorMessages();
    if (!same) {
        std::fprintf(stderr, "ParseJson differs from the Reader (%d, %d)\n", ours, parsed);
        std::abort();
    }
    if (parsed != 1) return 0;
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
