// Outside text of the cloud's proxy commands and of the upload plug-in. The
// first byte picks the reader; the rest is the JSON command (or the text).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <memory>
#include <string>

#include <json/reader.h>

#include "server_plugins/file_plugin.h"
#include "server_plugins/file_proxy.h"
#include "server_plugins/http_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Json::Value cmd;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const bool parsed = reader->parse(text.data(), text.data() + text.size(), &cmd, &errors);
    try {
        switch (data[0] % 4) {
            case 0:
                if (parsed) {
                    const file_proxy::Request r = file_proxy::ReadRequest(cmd);
                    if (r.offset < 0) __builtin_trap();
                    file_proxy::LargestChunk(r.uid);
                }
                break;
            case 1:
                if (parsed) {
                    const http_proxy::Request r = http_proxy::ReadRequest(cmd);
                    for (const auto& h : r.headers)
                        if (h.first.find_first_of("\r\n") != std::string::npos ||
                            h.second.find_first_of("\r\n") != std::string::npos)
                            __builtin_trap();
                    if (r.chunkSize == 0) __builtin_trap();
                }
                break;
            case 2: {
                const std::string escaped = file_plugin::EscapeFileName(text);
                if (escaped.find_first_of("\"\r\n") != std::string::npos) __builtin_trap();
                file_plugin::ParseRetryDelays(text);
                break;
            }
            default: {
                std::string why;
                file_plugin::UploadUrlAllowed(text, {"http://127.0.0.1/"}, &why);
                break;
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
