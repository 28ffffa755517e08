#include "video_archive/rec_store.h"

#include <cstring>
#include <mutex>

#include "video_archive/logging.h"

namespace {

std::once_flag g_factoriesOnce;
std::vector<ArchiveFactory>* g_factories = nullptr;

const std::vector<ArchiveFactory>& FactoryList() {
    std::call_once(g_factoriesOnce, [] { g_factories = new std::vector<ArchiveFactory>(Factories()); });
    return *g_factories;
}

uint32_t ReadLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::vector<ArchiveFactory> Factories() {
    std::vector<ArchiveFactory> list;
    list.push_back(ArchiveFactory{"sqlite", &Sqlite::RecStoreCreateInstance});
    return list;
}

int32_t QueryRecStoreCreateInstance(const std::string& name, const RecStoreSettings& settings,
                                    boost::shared_ptr<RecStore>& out) {
    const std::vector<ArchiveFactory>& list = FactoryList();
    if (list.empty()) return -4;
    if (list.size() == 1) return list.front().create(settings, out);
    for (const ArchiveFactory& f : list)
        if (f.name == name) return f.create(settings, out);
    return -4;
}

int32_t DefaultRecStoreCreateInstance(const RecStoreSettings& settings, boost::shared_ptr<RecStore>& out) {
    return QueryRecStoreCreateInstance(std::string(), settings, out);
}

int32_t RecStoreAvailableSize() { return static_cast<int32_t>(Factories().size()); }

int32_t RecStoreParseMultistreamDataFramePacket(const MultistreamDataFramePacket& in, DataFramePacket* out,
                                                int32_t count) {
    if (count <= 0 || !out) return -1;
    for (int32_t i = 0; i < count; ++i) {
        out[i].data = nullptr;
        out[i].size = 0;
        out[i].time = in.time;
        out[i].key = in.key;
    }
    if (in.size == 0) return 0;
    if (in.size < 0 || !in.buffer) return -1;
    // 64-bit arithmetic: a damaged length can never walk the cursor outside the block.
    const int64_t total = in.size;
    int64_t pos = 0;
    while (pos < total) {
        if (total - pos < 8) return -1;
        const unsigned char* header = in.buffer + pos;
        const uint32_t type = ReadLe32(header);
        const int32_t length = static_cast<int32_t>(ReadLe32(header + 4));
        if (length < 0 || length > total - pos - 8) return -1;
        for (int32_t i = 0; i < count; ++i) {
            if (static_cast<uint32_t>(out[i].type) == type) {
                out[i].data = in.buffer + pos + 8;
                out[i].size = length;
                break;
            }
        }
        pos += 8 + static_cast<int64_t>(length);
    }
    return 0;
}
