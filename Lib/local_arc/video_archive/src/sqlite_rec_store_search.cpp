#include <exception>
#include <memory>

#include <local_arc/file_manager.h>

#include "sqlite_rec_store_log.h"
#include "video_archive/logging.h"
#include "video_archive/sqlite_rec_store.h"
#include "video_archive/video_fragment_impl.h"

namespace {

typedef local_arc::DatabaseManager::Record Record;

struct ListDeleter {
    void operator()(VideoFragmentListImpl* l) const { delete l; }
};
typedef std::unique_ptr<VideoFragmentListImpl, ListDeleter> ListPtr;

}  // namespace

VideoFragmentListImpl* SqliteRecStore::BuildFragmentList(const std::vector<Record>& rows, bool onePerRow) {
    ListPtr list(new VideoFragmentListImpl);
    uint64_t index = 0;
    for (std::vector<Record>::const_iterator it = rows.begin(); it != rows.end();) {
        std::vector<Record>::const_iterator end = it + 1;
        if (!onePerRow)
            while (end != rows.end() && !end->isNewFragment) ++end;
        list->PushBack(boost::shared_ptr<VideoFragment>(
            new VideoFragmentImpl(fileManager_, it, end, list.get(), index++)));
        it = end;
    }
    ORV_LOG_DEBUG(RecStore) << "Create fragment list [" << static_cast<const void*>(list.get())
                            << "]: fragmentCount = " << list->GetItemCount();
    return list.release();
}

VideoFragmentListImpl* SqliteRecStore::SearchImpl(int32_t srcId, int32_t quality, int64_t begin, int64_t end,
                                                  unsigned flags) {
    std::vector<Record> rows;
    databaseManager_->SelectRecords(begin, end, srcId, quality, &rows);
    return BuildFragmentList(rows, (flags & 1) != 0);
}

int32_t SqliteRecStore::Search(int32_t srcId, int32_t quality, int64_t begin, int64_t end, unsigned flags,
                               VideoFragmentList** out) {
    ORV_LOG_DEBUG(RecStore) << "Video archive search: srcId = " << Hex(srcId) << ", quality = " << quality
                            << ", beginTime = " << begin << ", endTime = " << end;
    try {
        *out = SearchImpl(srcId, quality, begin, end, flags);
        return 0;
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "Video archive search error: " << e.what();
        return -1;
    }
}

int32_t SqliteRecStore::SearchById(int32_t srcId, int32_t quality, int64_t beginId, int64_t endId, unsigned flags,
                                   VideoFragmentList** out) {
    ORV_LOG_DEBUG(RecStore) << "Video archive search by id: srcId = " << Hex(srcId) << ", beginId = " << beginId
                            << ", endId = " << endId;
    try {
        std::vector<Record> rows;
        databaseManager_->SelectRecordsById(beginId, endId, srcId, quality, &rows);
        *out = BuildFragmentList(rows, (flags & 1) != 0);
        return 0;
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "Video archive search by id error: " << e.what();
        return -1;
    }
}

int32_t SqliteRecStore::SearchByTime(int32_t srcId, int32_t quality, int64_t time, unsigned flags,
                                     VideoFragmentList** out) {
    ORV_LOG_DEBUG(RecStore) << "Video archive search by time: srcId = " << Hex(srcId) << ", " << quality
                            << ", time = " << time;
    try {
        std::vector<Record> rows;
        databaseManager_->SelectRecordByTime(time, srcId, quality, &rows);
        *out = BuildFragmentList(rows, (flags & 1) != 0);
        return 0;
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "Video archive search error: " << e.what();
        return -1;
    }
}

int32_t SqliteRecStore::SearchBySingleId(int32_t srcId, int32_t quality, int64_t id, unsigned flags,
                                         VideoFragmentList** out) {
    ORV_LOG_DEBUG(RecStore) << "Video archive search by single ID: srcId = " << Hex(srcId) << ", ID = " << id;
    try {
        std::vector<Record> rows;
        databaseManager_->SelectRecordIncludingId(id, srcId, quality, &rows);
        *out = BuildFragmentList(rows, (flags & 1) != 0);
        return 0;
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "Video archive search error: " << e.what();
        return -1;
    }
}

int32_t SqliteRecStore::CalculateStatistic(int32_t srcId, int32_t quality, int64_t begin, int64_t end,
                                           RecStoreStreamStatistic* out) {
    ORV_LOG_DEBUG(RecStore) << "Calculate statistic: srcId = " << Hex(srcId) << ", beginTime = " << begin
                            << ", endTime = " << end;
    try {
        local_arc::DatabaseManager::StreamStatistic s;
        databaseManager_->CalculateStatistic(srcId, quality, begin, end, &s);
        out->beginTime = s.beginTime;
        out->endTime = s.endTime;
        out->duration = s.duration;
        out->size = s.size;
        return 0;
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "Calculate statistic: " << e.what();
        return -1;
    }
}
