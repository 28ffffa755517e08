// Any bytes as a record cache file, an ONVIF interval file and as a
// clock-offset file; what is read
// must be whole and in order, and searches over it stay in bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "edge_archive/edge_archive_utility.h"
#include "edge_archive/onvif_cacher.h"
#include "edge_archive/record_cacher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_edge_cache.XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) ::close(fd);
        return std::string(name);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    using video_arch2::utility::RecordCacher;
    RecordCacher::Records records;
    if (RecordCacher::ReadRecordsFromFile(path, &records)) {
        if (records.size() * 8 != size) std::abort();
        for (size_t i = 1; i < records.size(); ++i)
            if (records[i].begin < records[i - 1].begin) std::abort();
        if (!records.empty()) {
            const int64_t t = records[records.size() / 2].begin;
            RecordCacher::Search(records, t, -1, nullptr);
            RecordCacher::Search(records, t, t + 3600, nullptr);
        }
    }
    video_arch2::utility::ReadTimeShiftFile(path);
    // The same bytes as an ONVIF recording's interval file.
    onvif_utils::search::Intervals intervals;
    if (onvif::ReadIntervalsFromFile(path, &intervals)) {
        if (intervals.size() * 16 != size) std::abort();
        for (size_t i = 1; i < intervals.size(); ++i)
            if (intervals[i].begin < intervals[i - 1].end) std::abort();
    }
    return 0;
}
