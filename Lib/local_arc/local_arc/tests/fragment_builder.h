// Fragments written by hand, byte by byte, for the reader and recovery tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <kvtest/kvtest.h>
#include <utils/file.h>

#include "local_arc/database_manager.h"
#include "local_arc/file_manager.h"
#include "local_arc/output_video_stream.h"

namespace archive_test {

struct FragmentBuilder {
    FragmentBuilder(const local_arc::FileManager& fm, long long id, bool legacy = false)
        : fm(fm), id(id), legacy(legacy) {}

    FragmentBuilder& Frame(int64_t time, bool key, const std::string& payload = "frame") {
        local_arc::VideoFragmentIndexItem e{data.size(), time, key ? 1u : 0u, 0};
        if (!legacy) {
            const int32_t type = 0;
            const uint32_t length = static_cast<uint32_t>(payload.size());
            data.append(reinterpret_cast<const char*>(&type), 4).append(reinterpret_cast<const char*>(&length), 4);
        }
        data += payload;
        e.size = static_cast<int32_t>(data.size() - e.offset);
        entries.push_back(e);
        return *this;
    }
    // An entry that claims bytes the data file does not hold.
    FragmentBuilder& Beyond(int64_t time) {
        entries.push_back(local_arc::VideoFragmentIndexItem{data.size(), time, 0, 100});
        return *this;
    }
    std::string IndexBytes() const {
        return std::string(reinterpret_cast<const char*>(entries.data()), entries.size() * 24);
    }
    void Write(const std::string& indexTail = std::string()) const {
        utils::MakeDirectory(fm.GetFileDir(id));
        kvtest::WriteFile(fm.GetFilePath(id, local_arc::FragmentFileNameBuilder), data);
        kvtest::WriteFile(fm.GetFilePath(id, local_arc::FragmentIndexFileNameBuilder), IndexBytes() + indexTail);
    }
    void WriteOpenRow(const local_arc::DatabaseManager::Record& row) const {
        unsigned char bytes[local_arc::kOpenFragmentRowSize];
        local_arc::SerializeOpenFragmentRow(row, bytes);
        kvtest::WriteFile(fm.GetFilePath(id, local_arc::CurrentFragmentFileNameBuilder),
                          std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes)));
    }
    local_arc::DatabaseManager::Record Row(int64_t begin) const {
        local_arc::DatabaseManager::Record r;
        r.id = id;
        r.streamId = 7;
        r.streamType = legacy ? 1 : 2;
        r.beginTime = begin;
        r.frameCount = static_cast<int32_t>(entries.size());
        return r;
    }

    const local_arc::FileManager& fm;
    long long id;
    bool legacy;
    std::string data;
    std::vector<local_arc::VideoFragmentIndexItem> entries;
};

}  // namespace archive_test
