// Makers of the archive's reader and writer (internal).
#pragma once

#include "local_arc/async_sqlite.h"

namespace async_sqlite {

boost::shared_ptr<video_arch2::AbstractRecStoreReader> MakeReader(const boost::weak_ptr<AsyncSqliteRecStore>& archive);
boost::shared_ptr<video_arch2::AbstractRecStoreWriter> MakeWriter(const boost::weak_ptr<AsyncSqliteRecStore>& archive);

}  // namespace async_sqlite
