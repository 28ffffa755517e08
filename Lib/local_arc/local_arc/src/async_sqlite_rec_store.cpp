#include "../../video_archive/src/creators.h"

namespace async_sqlite {
boost::shared_ptr<video_arch2::AbstractRecStore> CreateRecStore(const RecStoreSettings&, int* err) {
    if (err) *err = video_arch2::kFailed;
    return boost::shared_ptr<video_arch2::AbstractRecStore>();
}
}  // namespace async_sqlite
