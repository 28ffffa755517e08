# The Debian packages of a build folder, made once for the package test's
# cases: cmake -DBUILD=<build folder> -DOUT=<folder> -P make_packages.cmake
# leaves the .deb files in <folder>/pkg and all of them unpacked into
# <folder>/root, as an installation puts them.
# CMake's install step, which cpack runs, writes its manifest into the build
# folder: a build of another user's cannot be packaged (the package tests skip).
execute_process(COMMAND test -w "${BUILD}" RESULT_VARIABLE writable)
if(NOT writable EQUAL 0)
  message("make_packages: skipped: needs a build folder this user can write "
          "(CMake's install writes its manifest there): ${BUILD}")
  return()
endif()
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND cpack --config "${BUILD}/CPackConfig.cmake" -G DEB -B "${OUT}/pkg" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_packages: cpack ended with ${status}")
endif()
# The staging folders are only cpack's.
file(REMOVE_RECURSE "${OUT}/pkg/_CPack_Packages")
file(GLOB debs "${OUT}/pkg/*.deb")
if(NOT debs)
  message(FATAL_ERROR "make_packages: cpack made no package in ${OUT}/pkg")
endif()
foreach(deb IN LISTS debs)
  execute_process(COMMAND dpkg-deb -x "${deb}" "${OUT}/root" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "make_packages: dpkg-deb -x ${deb} ended with ${status}")
  endif()
endforeach()
