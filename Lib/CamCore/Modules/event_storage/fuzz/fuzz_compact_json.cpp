// Compact JSON of the event storage against jsoncpp itself, on any text:
// the details paging copies from a stored text as they are must be the bytes
// that parsing and writing them again gives, and the writer Save uses must
// write any value exactly as jsoncpp's FastWriter does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <json/reader.h>
#include <json/writer.h>

#include <event_storage/compact_json.h>
#include <event_storage/event_storage_plugin.h>
#include <utils/json_text.h>

namespace {

void Differ(const char* what, const std::string& ours, const std::string& theirs) {
    std::fprintf(stderr, "%s differ:\nours   [%s]\njsoncpp [%s]\n", what, ours.c_str(), theirs.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t begin = 0, end = 0;
    if (cc_event_storage::LocateCompactEventDetails(text.data(), text.size(), &begin, &end)) {
        const Json::Value details = cc_event_storage::StoredEventDetails(text.data(), text.size());
        Json::FastWriter writer;
        writer.omitEndingLineFeed();
        const std::string parsed = details.isObject() ? writer.write(details) : std::string();
        if (parsed != text.substr(begin, end - begin)) Differ("copied details", text.substr(begin, end - begin), parsed);
    }
    // The text as a value, written both ways.
    static std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    Json::Value value;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
    } catch (const std::exception&) {
    }
    if (parsed) {
        Json::FastWriter writer;
        writer.omitEndingLineFeed();
        const std::string theirs = writer.write(value);
        const std::string ours = utils::CompactJson(value);
        if (ours != theirs) Differ("written values", ours, theirs);
        // A text jsoncpp wrote is compact by definition: the reader takes it whole.
        const char* stop = theirs.data() + theirs.size();
        const char* at = cc_event_storage::CompactJsonReader::SkipValue(theirs.data(), stop);
        if (at && at != stop) Differ("compact value end", std::string(theirs.data(), at), theirs);
    }
    return 0;
}
