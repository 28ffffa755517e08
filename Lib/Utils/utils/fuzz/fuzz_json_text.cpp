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

namespace {

void Differ(const char* what, const std::string& ours, const std::string& theirs) {
    std::fprintf(stderr, "%s differ:\nours    [%s]\njsoncpp [%s]\n", what, ours.c_str(), theirs.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    Json::Value value;
    bool parsed = false;
    try {
        // The reader the settings files are read with, comments collected.
        parsed = Json::Reader().parse(text, text + size, value, true);
    } catch (const std::exception&) {
    }
    if (!parsed) return 0;
    const std::string styled = Json::StyledWriter().write(value);
    const std::string ours = utils::StyledJson(value);
    if (ours != styled) Differ("styled texts", ours, styled);
    Json::FastWriter fast;
    fast.omitEndingLineFeed();
    const std::string compact = fast.write(value);
    const std::string oursCompact = utils::CompactJson(value);
    if (oursCompact != compact) Differ("compact texts", oursCompact, compact);
    return 0;
}
