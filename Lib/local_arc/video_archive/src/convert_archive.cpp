#include "video_archive/convert_archive.h"

#include <vector>

#include <local_arc/async_sqlite.h>
#include <local_arc/database_manager.h>

#include "video_archive/logging.h"

namespace {

typedef local_arc::DatabaseManager::Record Record;
typedef void (*ConvertFunction)(const boost::shared_ptr<local_arc::DatabaseManager>&,
                                const boost::shared_ptr<local_arc::FileManager>&);

const int kLibraryVersion = 4;

// The legacy upgrade visits every row, not only the finished ones.
void ConvertToVersion2(const boost::shared_ptr<local_arc::DatabaseManager>& dbm,
                       const boost::shared_ptr<local_arc::FileManager>& fm) {
    try {
        std::vector<Record> rows;
        dbm->SelectAllRecords(&rows);
        async_sqlite::ConvertFragmentIndexHeaders(rows, dbm, fm);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("archive convertation error: ") + e.what());
    }
}

}  // namespace

void ConvertArchiveToLatestVersion(boost::shared_ptr<local_arc::DatabaseManager> dbm,
                                   boost::shared_ptr<local_arc::FileManager> fm) {
    static const ConvertFunction kSteps[] = {async_sqlite::ConvertArchiveToVersion1, ConvertToVersion2,
                                             async_sqlite::ConvertArchiveToVersion3,
                                             async_sqlite::ConvertArchiveToVersion4};
    const int version = dbm->GetVersion();
    ORV_LOG_INFO(RecStore) << "Archive version: " << version << " (library version: " << kLibraryVersion << ")";
    if (version > kLibraryVersion || version < 0) throw ConvertArchiveError("incorrect archive version");
    for (int i = version; i < kLibraryVersion; ++i) {
        ORV_LOG_INFO(RecStore) << "Converting archive from version " << i << " to " << i + 1;
        try {
            dbm->RunInTransaction([&] {
                kSteps[i](dbm, fm);
                dbm->UpdateVersion(i + 1);
            });
        } catch (const ConvertArchiveError&) {
            throw;
        } catch (const std::exception& e) {
            const std::string text = e.what();
            if (text.compare(0, 28, "archive convertation error: ") == 0) throw ConvertArchiveError(text);
            throw ConvertArchiveError("archive convertation error: " + text);
        }
    }
}
