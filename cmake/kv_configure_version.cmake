# Fills @KV_BUILD_VERSION@ of a file with the build's version, as the build
# wrote it (cmake/kv_build_version.cmake); the output is written only when it
# changes.
#   cmake -DIN=<file.in> -DOUT=<file> -DVERSION_FILE=<text> -P kv_configure_version.cmake
file(STRINGS "${VERSION_FILE}" KV_BUILD_VERSION LIMIT_COUNT 1)
if(NOT KV_BUILD_VERSION)
  message(FATAL_ERROR "kv_configure_version: no version in ${VERSION_FILE}")
endif()
configure_file("${IN}" "${OUT}" @ONLY)
