// Reading the record lists of Uniview devices (LAPI, JSON replies). The
// "uniview" and "lapi" archive kinds search the device page by page on every
// request and play one recording at a time per device over RTSP.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace uniview {
namespace details {

// What a record list page gave.
struct RecordPage {
    // 0 read; 6 no records ("RecordInfos" missing, not an array or empty);
    // 14 not JSON or a non-zero "StatusCode".
    int code = 14;
    // Entries the page held (those skipped included): a full page asks for
    // the next one.
    size_t entries = 0;
    // (Begin, End) in seconds since 1970, UTC; entries without two whole
    // numbers within 1970-2106, or ending before they begin, are left out.
    std::vector<std::pair<int64_t, int64_t>> records;
};
RecordPage ReadRecordPage(const std::string& body);

// The "Response"."Data"."URL" of a RecordURL reply; empty when the reply is
// not JSON, its "StatusCode" is not 0 or it names no URL.
std::string ReadRecordUrl(const std::string& body);

}  // namespace details
}  // namespace uniview
