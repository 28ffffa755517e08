// Any JSON text as the settings of a processor: the "core" reader and the
// frame_saver reader either take it or refuse it with std::runtime_error;
// what they take is within its limits.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <json/reader.h>

#include "cc_vca/core_settings.h"
#include "cc_vca/frame_processors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Json::Value root;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    const char* text = reinterpret_cast<const char*>(data);
    std::string errors;
    try {
        if (!reader->parse(text, text + size, &root, &errors)) return 0;
    } catch (const std::exception&) {
        return 0;
    }
    const Json::Value& doc = root;
    const Json::Value core = doc.isObject() ? doc["core"] : doc;
    try {
        const cc_vca::CoreSettings s = cc_vca::ReadCoreSettings(core, "fuzz[stream=1]");
        if (s.fpsLimit < 0 || s.fpsReportPeriodMs <= 0) abort();
        for (const auto& o : s.outputs)
            if (o.second.IsValid() && (o.second.AsInt() < 0 || o.second.AsInt() >= 0xFFFF)) abort();
    } catch (const std::runtime_error&) {
    }
    try {
        const cc_vca::frame_saver::Settings s =
            cc_vca::frame_saver::ReadSettings(doc.isObject() ? doc["global"] : doc, doc, utils::StreamId(1), false);
        if (s.outputDirectory.empty() || s.outputDirectory[0] != '/' || s.quotaBytes == 0) abort();
        for (char c : s.filePrefix)
            if (c == '/' || c == '.') abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
