// Input: u16 index length, the index file, then the data file. The row's
// frame count and layout come from the first bytes. Every frame is read with
// a buffer of exactly the size the index announces, and the seeks are tried.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <local_arc/database_manager.h>
#include <local_arc/file_manager.h>
#include <orvlog/logcore.h>

#include "video_archive/video_fragment_impl.h"

namespace {

const std::string& Root() {
    static const std::string root = [] {
        orvlog::LogCore::Get().RemoveAllSinks();
        char tmpl[] = "/tmp/fuzz_fragment.XXXXXX";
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
    if (size < 4) return 0;
    const size_t indexSize = std::min<size_t>(data[0] | (data[1] << 8), size - 4);
    const int frames = static_cast<int8_t>(data[2]);
    const bool legacy = data[3] & 1;
    static const boost::shared_ptr<local_arc::FileManager> fm = boost::make_shared<local_arc::FileManager>(Root());
    ::mkdir((Root() + "/0").c_str(), 0700);
    Put(Root() + "/0/1_idx", data + 4, indexSize);
    Put(Root() + "/0/1", data + 4 + indexSize, size - 4 - indexSize);

    local_arc::DatabaseManager::Record row;
    row.id = 1;
    row.streamId = 7;
    row.streamType = legacy ? 1 : 2;
    row.beginTime = 1000;
    row.endTime = 1000000;
    row.frameCount = frames;
    row.fragmentSize = static_cast<int64_t>(size);
    std::vector<local_arc::DatabaseManager::Record> rows{row, row};
    VideoFragmentImpl fragment(fm, rows.begin(), rows.end(), nullptr, 0);
    if (fragment.Open() != 0) return 0;
    std::vector<unsigned char> buffer;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 1000; ++i) {
            MultistreamDataFramePacket m{nullptr, 0, 0, 0, 0};
            int r = fragment.GetNextFrame(&m);
            if (r == 2) {
                if (m.size < 0 || m.size > (1 << 24)) break;
                buffer.resize(static_cast<size_t>(m.size));
                m.buffer = buffer.data();
                m.capacity = m.size;
                r = fragment.GetNextFrame(&m);
            }
            if (r != 0) break;
        }
        fragment.SeekToFrame(frames / 2);
        fragment.SeekToNearestKeyFrame(frames);
        int64_t found = 0;
        fragment.SeekToNearestKeyFrameByTime(500000, &found);
    }
    int full = 0;
    fragment.GetFragmentData(nullptr, 0, &full);
    return 0;
}
