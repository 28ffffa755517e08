// The legacy SQLite archive plugs in here; until it is part of the build its
// creation function says so and fails as a creation failure (-3).
#include <atomic>

#include "video_archive/logging.h"
#include "video_archive/rec_store.h"

namespace Sqlite {

int32_t RecStoreCreateInstance(const RecStoreSettings& settings, boost::shared_ptr<RecStore>& /*out*/) {
    ORV_LOG_ERROR(RecStore) << "Video archive create instance: the legacy archive is not part of this build"
                            << " pathToArchive = " << settings.pathToArchive;
    return -3;
}

}  // namespace Sqlite
