// The only source compiled with the checkout's path: every other one compiles
// the same wherever the checkout lies, so the compiler cache serves it.
// Without the path the header's fallback would have SourceDir call itself.
#ifndef KVTEST_SOURCE_DIR
#error "compile with KVTEST_SOURCE_DIR set to the source folder"
#endif
#include "kvtest/kvtest.h"

namespace kvtest {

std::string SourceDir() { return KVTEST_SOURCE_DIR; }

}  // namespace kvtest
