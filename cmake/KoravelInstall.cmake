# `cmake --install build --prefix <p>` and `cpack -G DEB`: the two programs,
# the shared libraries they link (a private folder, <p>/lib/koravel-server),
# the external modules folder under it, the unit files and the documents.
# Included by the top-level file once every target exists.
if(NOT TARGET koravel-server)
  return()
endif()

set(KV_PRIVATE_LIBDIR lib/koravel-server)

# kv_shared_dependencies(<out> <targets...>): the shared libraries of this
# tree that the targets link, directly or through other targets.
function(kv_shared_dependencies out)
  set(seen)
  set(found)
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue t)
    # $<LINK_ONLY:x> and the "::@(dir)" markers of targets linked from
    # another folder.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(t MATCHES "^::@" OR NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND found ${t})
    endif()
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS links interface)
      if(l AND NOT l MATCHES "-NOTFOUND$")
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(kv_programs koravel-server)
if(TARGET koravel-relay)
  list(APPEND kv_programs koravel-relay)
endif()
set(kv_modules)
if(TARGET dahuabridge)
  list(APPEND kv_modules dahuabridge)
endif()
kv_shared_dependencies(kv_libraries ${kv_programs} ${kv_modules})
list(REMOVE_ITEM kv_libraries ${kv_modules})

set_target_properties(${kv_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../${KV_PRIVATE_LIBDIR}")
set_target_properties(${kv_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${kv_programs} RUNTIME DESTINATION bin)
install(TARGETS ${kv_libraries} LIBRARY DESTINATION ${KV_PRIVATE_LIBDIR})
if(kv_modules)
  # The folder the default "externalModules" path finds when the program is
  # installed (see velmora::ResolveModulesPath). The server opens a module
  # through /proc/self/fd, where $ORIGIN means nothing: a module has no
  # search path of its own, and the libraries it needs that the server has
  # not loaded (libdhsdk) are found through the program's, which is a DT_RPATH
  # for that reason (a DT_RUNPATH serves only the program's own).
  set_target_properties(${kv_modules} PROPERTIES INSTALL_RPATH "")
  install(TARGETS ${kv_modules} LIBRARY DESTINATION ${KV_PRIVATE_LIBDIR}/modules)
  target_link_options(koravel-server PRIVATE -Wl,--disable-new-dtags)
endif()
# The "Resources" folder the build makes beside the programs (the
# translations, a model list) goes where utils::GetProgramResourceDir finds
# it when nothing lies beside the program.
install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Resources DESTINATION share/koravel-server OPTIONAL)

set(kv_docdir share/doc/koravel-server)
install(FILES README.md DESTINATION ${kv_docdir})
install(DIRECTORY docs DESTINATION ${kv_docdir})

# ---------------------------------------------------------------- the package

set(kv_deb_name koravel-server)
set(kv_deb_staging ${CMAKE_BINARY_DIR}/packaging)
# A native package's change log, compressed as Debian keeps it.
string(TIMESTAMP kv_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(kv_maintainer "Koravel Server developers <dev@koravel.org>")
file(WRITE ${kv_deb_staging}/changelog
     "${kv_deb_name} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${kv_maintainer}  ${kv_changelog_date}\n")
add_custom_command(OUTPUT ${kv_deb_staging}/changelog.gz
                   COMMAND gzip -9nkf ${kv_deb_staging}/changelog
                   DEPENDS ${kv_deb_staging}/changelog)
add_custom_target(kv_deb_changelog ALL DEPENDS ${kv_deb_staging}/changelog.gz)

# Only the package carries these: a plain install under a prefix leaves the
# system's own folders alone.
install(FILES packaging/deb/copyright ${kv_deb_staging}/changelog.gz DESTINATION ${kv_docdir}
        COMPONENT deb EXCLUDE_FROM_ALL)
# /lib/systemd/system beside the package's /usr.
install(FILES packaging/systemd/koravel-server.service packaging/systemd/koravel-relay.service
        DESTINATION ../lib/systemd/system COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${kv_deb_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${kv_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video-surveillance server")
set(CPACK_PACKAGE_DESCRIPTION
    "Koravel Server takes live video, audio and events from webcams, IP cameras,\n"
    "DVRs and NVRs, records them into a local archive, watches them with motion\n"
    "and sound detectors and serves live and recorded media over HTTP.\n"
    "The package holds koravel-server, koravel-relay and their systemd units.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
# One package of every component, the package's own (deb) included.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified deb)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Relative to the package's staging folder, where dpkg-shlibdeps runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${KV_PRIVATE_LIBDIR})
# What the libraries do not name: the postinst's adduser, GStreamer's
# rtspsrc for recordings played from recorders, and Qt's own catalogues
# (qtbase_<ll>.qm) that the desktop program loads beside its own.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, gstreamer1.0-plugins-good, qttranslations5-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/deb/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
