# The version of a build, which its programs print and its packages carry:
# the programs' version (BASE), then, from the source's git history,
# "+<commits>.g<first 8 hex digits of the commit>", and ".m<8 hex digits of
# the uncommitted changes>" when the tree has any. A build of another source
# has another version, and a later commit of a branch a higher one, as dpkg
# orders them (a commit count rises, and anything after "+" sorts above the
# bare version of earlier packages). Without git, or outside a git tree of
# its own (a source tarball), the version is BASE. No tag is needed.
#
#   cmake -DSOURCE=<tree> -DBASE=<x.y.z.w> [-DHEADER=<file.h>] [-DTEXT=<file>] -P kv_build_version.cmake
#
# HEADER gets KV_BUILD_VERSION and KV_SOURCE_REVISION (the commit, or 40
# zeros) as C string macros, TEXT the version alone; each is written only
# when it changes, so that an unchanged source rebuilds nothing.
if(NOT SOURCE OR NOT BASE)
  message(FATAL_ERROR "kv_build_version: SOURCE and BASE are required")
endif()

set(version "${BASE}")
set(revision "0000000000000000000000000000000000000000")
find_program(KV_GIT git)
if(KV_GIT)
  execute_process(COMMAND ${KV_GIT} -C "${SOURCE}" rev-parse --show-toplevel HEAD
                  OUTPUT_VARIABLE answer RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" answer "${answer}")
  list(LENGTH answer parts)
  if(status EQUAL 0 AND parts EQUAL 2)
    list(GET answer 0 top)
    list(GET answer 1 head)
    file(REAL_PATH "${SOURCE}" source_real)
    file(REAL_PATH "${top}" top_real)
    if(top_real STREQUAL source_real AND head MATCHES "^[0-9a-f]+$")
      execute_process(COMMAND ${KV_GIT} -C "${SOURCE}" rev-list --count HEAD
                      OUTPUT_VARIABLE count RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(status EQUAL 0 AND count MATCHES "^[0-9]+$")
        set(revision "${head}")
        string(SUBSTRING "${head}" 0 8 short)
        set(version "${BASE}+${count}.g${short}")
        execute_process(COMMAND ${KV_GIT} -C "${SOURCE}" diff --no-ext-diff --binary HEAD
                        OUTPUT_VARIABLE changes RESULT_VARIABLE status ERROR_QUIET)
        if(status EQUAL 0 AND NOT changes STREQUAL "")
          string(SHA1 digest "${changes}")
          string(SUBSTRING "${digest}" 0 8 digest)
          string(APPEND version ".m${digest}")
        endif()
      endif()
    endif()
  endif()
endif()

function(kv_write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

if(HEADER)
  kv_write_if_changed("${HEADER}"
    "// Written by cmake/kv_build_version.cmake at each build.\n#pragma once\n#define KV_BUILD_VERSION \"${version}\"\n#define KV_SOURCE_REVISION \"${revision}\"\n")
endif()
if(TEXT)
  kv_write_if_changed("${TEXT}" "${version}\n")
endif()
if(NOT HEADER AND NOT TEXT)
  message("${version}")
endif()
