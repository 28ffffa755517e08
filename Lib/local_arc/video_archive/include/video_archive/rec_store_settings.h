// The settings every archive kind is created from, and their property-map
// form for external modules, which do not share the record's layout. Plain
// values; the conversions keep no state and may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <utils/entity_id.h>
#include <utils/property_map.h>

class RecStoreCallback;

struct RecStoreSettings {
    RecStoreSettings(const std::string& pathToArchive, const std::string& pathToDb,
                     const std::string& pathToDbBackup, int32_t sizeLimit, int32_t sizeToCleanup,
                     int32_t timeLimitHours, int32_t maxFragmentDuration, int32_t maxFragmentSize,
                     int32_t maxFragmentFileCount, int32_t maxEventLogSize, int32_t criticalAvailDiskSpace,
                     bool skipProcessingIncompleteFragments, int32_t availDiskSpaceMonitorPeriod,
                     uint32_t timeshift, RecStoreCallback* archiveCallback)
        : pathToArchive(pathToArchive), pathToDb(pathToDb), pathToDbBackup(pathToDbBackup), sizeLimit(sizeLimit),
          sizeToCleanup(sizeToCleanup), timeLimitHours(timeLimitHours), maxFragmentDuration(maxFragmentDuration),
          maxFragmentSize(maxFragmentSize), maxFragmentFileCount(maxFragmentFileCount),
          maxEventLogSize(maxEventLogSize), criticalAvailDiskSpace(criticalAvailDiskSpace),
          availDiskSpaceMonitorPeriod(availDiskSpaceMonitorPeriod),
          skipProcessingIncompleteFragments(skipProcessingIncompleteFragments), timeshift(timeshift),
          archiveCallback(archiveCallback) {}

    utils::EntityId archiveId;     // "archiveId"; invalid until the caller sets it
    std::string pathToArchive;     // "pathToArchive": root folder, or the URL of an edge archive
    std::string pathToDb;          // "pathToDb": folder of "archive.db"; empty = the archive path
    std::string pathToDbBackup;    // "pathToDbBackup": folder of "backup.db"; empty = no backup
    int32_t sizeLimit;             // "sizeLimit", MiB; 0 or less = none
    int32_t sizeToCleanup;         // "sizeToCleanup", MiB freed by one size cleanup
    int32_t timeLimitHours;        // "timeLimitHours"; 0 or less = none
    int32_t maxFragmentDuration;   // "maxFragmentDuration", s
    int32_t maxFragmentSize;       // "maxFragmentSize", MiB
    int32_t maxFragmentFileCount;  // "maxFragmentFileCount", fragments per record
    int32_t maxEventLogSize;       // "maxEventLogSize", MiB; below 1 = no log
    int32_t criticalAvailDiskSpace;       // "criticalAvailDiskSpace", MiB
    int32_t availDiskSpaceMonitorPeriod;  // "availDiskSpaceMonitorPeriod", s
    bool skipProcessingIncompleteFragments;  // "skipProcessingIncompleteFragments"
    uint32_t timeshift;                   // ms checked back from the newest record at open; not in the map
    RecStoreCallback* archiveCallback;    // "archiveCallback"; not owned, may be null
    std::vector<utils::StreamId> cameras;  // "cameras"
    utils::PropertyMap properties;         // further settings; not in the map
};

// Writes the sixteen mapped fields; other keys of the map stay.
void ConvertRssToPropMap(const RecStoreSettings& settings, utils::PropertyMap* map);
// Reads each mapped key that holds exactly the field's type; missing keys and
// values of another type leave the field as it was.
void ConvertPropMapToRss(const utils::PropertyMap& map, RecStoreSettings* settings);

// The free space a local archive keeps on its disk, in bytes, for the
// "criticalAvailDiskSpace" setting (MiB), the disk's size and the room the
// archive can make on it: its free space and the archive's records (bytes; 0
// or less: not known). A setting the disk cannot hold, larger than the disk
// or than that room (it would remove every record and then refuse every
// frame), and a negative one give a twentieth of the disk in whole MiB, at
// least 1 MiB and at most 256 MiB; any other stays as set, however much of
// the disk it is. *scaled (when given) says whether a setting was set aside.
int64_t FreeSpaceFloorBytes(int64_t configuredMiB, int64_t diskBytes, int64_t roomBytes = 0,
                            bool* scaled = nullptr);

// What one size clean-up pass frees at the least, in bytes, for the
// "sizeToCleanup" setting (MiB): as set, but no more than a twentieth of the
// disk (diskBytes, 0 or less: not known), in whole MiB and at least 1 MiB, as
// the free-space floor is scaled, so that on a disk smaller than the setting
// a pass never takes every record at once. 0 when the setting is 0 or less.
int64_t CleanupStepBytes(int64_t sizeToCleanupMiB, int64_t diskBytes);
