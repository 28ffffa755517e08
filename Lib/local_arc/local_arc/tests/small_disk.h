// The archive tests' small disk: kvtest's tmpfs.
#pragma once

#include <kvtest/small_disk.h>

namespace archive_test {

using kvtest::SmallDisk;

}  // namespace archive_test
