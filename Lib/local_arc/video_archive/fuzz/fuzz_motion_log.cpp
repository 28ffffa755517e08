// Input: u16 index length, the event index file, then the event data file;
// the log is opened over them and searched for motion of source 7 in every
// zone, so each record that claims to be a motion record is decoded.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <orvlog/logcore.h>
#include <utils/binary_log.h>

#include "video_archive/motion_detection_log.h"

namespace {

const std::string& Root() {
    static const std::string root = [] {
        orvlog::LogCore::Get().RemoveAllSinks();
        char tmpl[] = "/tmp/fuzz_motion.XXXXXX";
        const char* dir = ::mkdtemp(tmpl);
        if (!dir) std::abort();
        return std::string(dir);
    }();
    return root;
}

void Put(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t indexSize = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
    utils::BinaryLog::Settings s;
    s.indexFilename = Root() + "/events.idx";
    s.dataFilename = Root() + "/events.bin";
    s.rotatedIndexFilename = Root() + "/events.idx.0";
    s.rotatedDataFilename = Root() + "/events.bin.0";
    s.maxSize = 1 << 20;
    Put(s.indexFilename, data + 2, indexSize);
    Put(s.dataFilename, data + 2 + indexSize, size - 2 - indexSize);
    utils::BinaryLog log;
    if (!log.Open(s)) return 0;
    MotionDetectionInfoSearchCallback::Intervals found;
    MotionDetectionInfoSearchCallback all(7, 0, 0, 100, 100, 0, &found);
    log.Search(INT64_MIN, INT64_MAX, &all);
    MotionDetectionInfoSearchCallback corner(7, 100, 100, 100, 100, 50, &found);
    log.Search(INT64_MIN, INT64_MAX, &corner);
    log.Close();
    std::remove(s.rotatedIndexFilename.c_str());
    std::remove(s.rotatedDataFilename.c_str());
    return 0;
}
