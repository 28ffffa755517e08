#include "local_arc/async_sqlite.h"

#include <cassert>
#include <stdexcept>

#include <utils/file.h>

namespace async_sqlite {
namespace {

typedef local_arc::DatabaseManager::Record Record;
typedef void (*ConvertFunction)(const boost::shared_ptr<local_arc::DatabaseManager>&,
                                const boost::shared_ptr<local_arc::FileManager>&);

const unsigned kLatestVersion = 4;

template <class F>
void Converting(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("archive convertation error: ") + e.what());
    }
}

}  // namespace

void ConvertFragmentIndexHeaders(const std::vector<Record>& batch,
                                 const boost::shared_ptr<local_arc::DatabaseManager>& dbm,
                                 const boost::shared_ptr<local_arc::FileManager>& fm) {
    for (const Record& row : batch) {
        if (!fm->IsExists(row.id, local_arc::FragmentIndexFileNameBuilder)) continue;
        boost::shared_ptr<utils::File> file = fm->OpenFile(38, row.id, local_arc::FragmentIndexFileNameBuilder);
        local_arc::VideoFragmentIndexItem entries[3];
        if (file->ReadAll(entries, sizeof(entries)) != static_cast<int>(sizeof(entries))) continue;
        const int64_t t = entries[2].timestamp;
        entries[0].timestamp = t;
        entries[1].timestamp = t;
        if (file->Seek(0, utils::file_ops::File::kBegin) != 0 ||
            file->Write(entries, sizeof(entries)) != static_cast<int>(sizeof(entries)))
            throw std::runtime_error("write index of fragment " + std::to_string(row.id));
        Record copy = row;
        copy.beginTime = t;
        dbm->UpdateRecordTime(copy);
    }
}

void ConvertArchiveToVersion1(const boost::shared_ptr<local_arc::DatabaseManager>&,
                              const boost::shared_ptr<local_arc::FileManager>&) {}

void ConvertArchiveToVersion2(const boost::shared_ptr<local_arc::DatabaseManager>& dbm,
                              const boost::shared_ptr<local_arc::FileManager>& fm) {
    Converting([&] {
        std::vector<Record> batch;
        dbm->SelectFirstOfRecords(256, &batch);
        while (!batch.empty()) {
            ConvertFragmentIndexHeaders(batch, dbm, fm);
            const long long e = batch.back().endTime;
            dbm->SelectRecords(e + 1, e + 86400001, &batch);
        }
    });
}

void ConvertArchiveToVersion3(const boost::shared_ptr<local_arc::DatabaseManager>& dbm,
                              const boost::shared_ptr<local_arc::FileManager>&) {
    Converting([&] {
        dbm->AddColumn("audioCodecType", "INTEGER");
        dbm->AddColumn("audioSampleRate", "INTEGER");
        dbm->AddColumn("audioChannels", "INTEGER");
    });
}

void ConvertArchiveToVersion4(const boost::shared_ptr<local_arc::DatabaseManager>& dbm,
                              const boost::shared_ptr<local_arc::FileManager>&) {
    Converting([&] {
        dbm->AddColumn("quality", "INTEGER");
        dbm->AddColumn("streamCount", "INTEGER");
        dbm->UpdateAllRecordQualitiesAndStreamCount(0, 1);
    });
}

void ConvertArchiveToLatestVersion(const boost::shared_ptr<local_arc::DatabaseManager>& dbm,
                                   const boost::shared_ptr<local_arc::FileManager>& fm) {
    assert(dbm && fm);
    static const ConvertFunction kConvertFunctionList[] = {ConvertArchiveToVersion1, ConvertArchiveToVersion2,
                                                           ConvertArchiveToVersion3, ConvertArchiveToVersion4};
    const unsigned version = static_cast<unsigned>(dbm->GetVersion());
    if (version > kLatestVersion) throw std::runtime_error("incorrect archive version");
    // One transaction per step with its version row: a step is recorded
    // exactly when its database changes are.
    for (unsigned n = version; n < kLatestVersion; ++n)
        dbm->RunInTransaction([&] {
            kConvertFunctionList[n](dbm, fm);
            dbm->UpdateVersion(static_cast<int>(n + 1));
        });
}

}  // namespace async_sqlite
