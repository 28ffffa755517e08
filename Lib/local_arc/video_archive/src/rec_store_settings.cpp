#include "video_archive/rec_store_settings.h"

#include <algorithm>

namespace {

// One table drives both directions so that they cannot drift apart.
template <class F>
void ForEachMappedField(RecStoreSettings& s, F&& f) {
    f("archiveId", s.archiveId);
    f("pathToArchive", s.pathToArchive);
    f("pathToDb", s.pathToDb);
    f("pathToDbBackup", s.pathToDbBackup);
    f("sizeLimit", s.sizeLimit);
    f("sizeToCleanup", s.sizeToCleanup);
    f("timeLimitHours", s.timeLimitHours);
    f("maxFragmentDuration", s.maxFragmentDuration);
    f("maxFragmentSize", s.maxFragmentSize);
    f("maxFragmentFileCount", s.maxFragmentFileCount);
    f("maxEventLogSize", s.maxEventLogSize);
    f("criticalAvailDiskSpace", s.criticalAvailDiskSpace);
    f("availDiskSpaceMonitorPeriod", s.availDiskSpaceMonitorPeriod);
    f("skipProcessingIncompleteFragments", s.skipProcessingIncompleteFragments);
    f("archiveCallback", s.archiveCallback);
    f("cameras", s.cameras);
}

}  // namespace

void ConvertRssToPropMap(const RecStoreSettings& settings, utils::PropertyMap* map) {
    if (!map) return;
    ForEachMappedField(const_cast<RecStoreSettings&>(settings),
                       [map](const char* key, const auto& field) { map->SetValue(key, field); });
}

void ConvertPropMapToRss(const utils::PropertyMap& map, RecStoreSettings* settings) {
    if (!settings) return;
    ForEachMappedField(*settings, [&map](const char* key, auto& field) { map.GetValue(key, &field); });
}

int64_t FreeSpaceFloorBytes(int64_t configuredMiB, int64_t diskBytes, int64_t roomBytes, bool* scaled) {
    const int64_t kMiB = 1048576;
    const int64_t kDefault = 256 * kMiB;
    if (scaled) *scaled = false;
    const int64_t wanted = configuredMiB * kMiB;
    const bool fits = (diskBytes <= 0 || wanted <= diskBytes) && (roomBytes <= 0 || wanted <= roomBytes);
    if (configuredMiB >= 0 && fits) return wanted;
    if (diskBytes <= 0) return kDefault;
    if (scaled) *scaled = configuredMiB >= 0;
    return std::min(kDefault, std::max<int64_t>(1, diskBytes / 20 / kMiB) * kMiB);
}

int64_t CleanupStepBytes(int64_t sizeToCleanupMiB, int64_t diskBytes) {
    const int64_t kMiB = 1048576;
    if (sizeToCleanupMiB <= 0) return 0;
    const int64_t step = sizeToCleanupMiB * kMiB;
    if (diskBytes <= 0) return step;
    return std::min(step, std::max<int64_t>(1, diskBytes / 20 / kMiB) * kMiB);
}
