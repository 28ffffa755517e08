# `cmake --install build --prefix <p>` and `cpack -G DEB`: the programs, the
# shared libraries they link (private folders, <p>/lib/koravel-server and
# <p>/lib/koravel-relay), the external modules folder, the translations, the
# desktop entry and its icon, the manual pages and the documents; the
# packages add the units, their maintainer scripts and Debian's files.
# Included by the top-level file once every target exists.
#
# Three packages, one per group of components below: koravel-server (the
# server, its libraries and modules, the documents, its unit), koravel-relay
# (the relay with copies of the few libraries it links, so that a relay
# machine needs no server, and its unit) and koravel-desktop (qnorvik, the
# libraries only it links, its translations, desktop entry and icon; the
# server's libraries come from koravel-server). Each group's files are in
# component <name>, and the files only its package has in <name>_package.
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

# -------------------------------------------------------------- the files

kv_shared_dependencies(kv_server_libraries koravel-server)
set(kv_modules)
if(TARGET dahuabridge)
  list(APPEND kv_modules dahuabridge)
  kv_shared_dependencies(kv_module_libraries ${kv_modules})
  list(APPEND kv_server_libraries ${kv_module_libraries})
  list(REMOVE_ITEM kv_server_libraries ${kv_modules})
  list(REMOVE_DUPLICATES kv_server_libraries)
endif()

set_target_properties(koravel-server PROPERTIES INSTALL_RPATH "$ORIGIN/../${KV_PRIVATE_LIBDIR}")
set_target_properties(${kv_server_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS koravel-server RUNTIME DESTINATION bin COMPONENT server)
install(TARGETS ${kv_server_libraries} LIBRARY DESTINATION ${KV_PRIVATE_LIBDIR} COMPONENT server)
if(kv_modules)
  # The folder the default "externalModules" path finds when the program is
  # installed (see velmora::ResolveModulesPath). The server opens a module
  # through /proc/self/fd, where $ORIGIN means nothing: a module has no
  # search path of its own, and the libraries it needs that the server has
  # not loaded (libdhsdk) are found through the program's, which is a DT_RPATH
  # for that reason (a DT_RUNPATH serves only the program's own).
  set_target_properties(${kv_modules} PROPERTIES INSTALL_RPATH "")
  install(TARGETS ${kv_modules} LIBRARY DESTINATION ${KV_PRIVATE_LIBDIR}/modules COMPONENT server)
  target_link_options(koravel-server PRIVATE -Wl,--disable-new-dtags)
endif()

set(kv_docdir share/doc/koravel-server)
install(FILES README.md DESTINATION ${kv_docdir} COMPONENT server)
install(DIRECTORY docs DESTINATION ${kv_docdir} COMPONENT server)

if(TARGET koravel-relay)
  # Its own copies, in its own folder: the same files as the server's.
  kv_shared_dependencies(kv_relay_libraries koravel-relay)
  set_target_properties(koravel-relay PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/koravel-relay")
  set_target_properties(${kv_relay_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS koravel-relay RUNTIME DESTINATION bin COMPONENT relay)
  install(TARGETS ${kv_relay_libraries} LIBRARY DESTINATION lib/koravel-relay COMPONENT relay)
endif()

if(TARGET qnorvik)
  # The libraries only the desktop program links, in a folder of their own
  # below the server's: cpack gives a package whose libraries lie directly
  # below /usr/lib (as /usr/lib/koravel-server) ldconfig calls of its own
  # making, which a private folder, found through the run paths, needs not.
  kv_shared_dependencies(kv_desktop_libraries qnorvik)
  list(REMOVE_ITEM kv_desktop_libraries ${kv_server_libraries})
  set_target_properties(qnorvik PROPERTIES INSTALL_RPATH
                        "$ORIGIN/../${KV_PRIVATE_LIBDIR}/desktop:$ORIGIN/../${KV_PRIVATE_LIBDIR}")
  set_target_properties(${kv_desktop_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN:$ORIGIN/..")
  install(TARGETS qnorvik RUNTIME DESTINATION bin COMPONENT desktop)
  install(TARGETS ${kv_desktop_libraries} LIBRARY DESTINATION ${KV_PRIVATE_LIBDIR}/desktop COMPONENT desktop)
  # The QR reader module (OpenCV's contrib libraries, which need the
  # desktop's): the server's attach library opens it from there when asked.
  set_target_properties(qnorvik_qr PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS qnorvik_qr LIBRARY DESTINATION ${KV_PRIVATE_LIBDIR}/desktop COMPONENT desktop)
  # The "Resources" folder the build makes beside the programs (the
  # translations) goes where utils::GetProgramResourceDir finds it when
  # nothing lies beside the program.
  install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Resources DESTINATION share/koravel-server
          COMPONENT desktop OPTIONAL)
  install(FILES packaging/desktop/qnorvik.desktop DESTINATION share/applications COMPONENT desktop)
  set(kv_icons ${CMAKE_BINARY_DIR}/packaging/icons)
  add_custom_command(OUTPUT ${kv_icons}/256x256/apps/qnorvik.png
                     COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/desktop/draw_icon.sh ${kv_icons}
                     DEPENDS ${CMAKE_SOURCE_DIR}/packaging/desktop/draw_icon.sh
                     COMMENT "Drawing the desktop icon" VERBATIM)
  add_custom_target(kv_desktop_icon ALL DEPENDS ${kv_icons}/256x256/apps/qnorvik.png)
  install(DIRECTORY ${kv_icons}/ DESTINATION share/icons/hicolor COMPONENT desktop)
endif()

# The manual pages: help2man over each program's --help, with the sections
# of packaging/man/<program>.h2m, compressed as Debian keeps them.
find_program(KV_HELP2MAN help2man)
set(kv_man_pages)
if(KV_HELP2MAN)
  set(kv_man ${CMAKE_BINARY_DIR}/packaging/man)
  foreach(entry IN ITEMS koravel-server:server koravel-relay:relay qnorvik:desktop)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 program)
    list(GET entry 1 component)
    if(NOT TARGET ${program})
      continue()
    endif()
    # The relay prints no version; the desktop program needs no display
    # for --help and --version.
    set(version_options)
    if(program STREQUAL "koravel-relay")
      set(version_options --version-string=${PROJECT_VERSION})
    endif()
    set(page ${kv_man}/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${kv_man}
      COMMAND ${CMAKE_COMMAND} -E env PATH=$<TARGET_FILE_DIR:${program}>:/usr/bin:/bin QT_QPA_PLATFORM=offscreen
              ${KV_HELP2MAN} --no-info --section=1 --include=${CMAKE_SOURCE_DIR}/packaging/man/${program}.h2m
              ${version_options} --output=${page} ${program}
      COMMAND gzip -9nf ${page}
      DEPENDS ${program} ${CMAKE_SOURCE_DIR}/packaging/man/${program}.h2m
      COMMENT "Manual page ${program}(1)"
      VERBATIM)
    list(APPEND kv_man_pages ${page}.gz)
    install(FILES ${page}.gz DESTINATION share/man/man1 COMPONENT ${component})
  endforeach()
else()
  message(WARNING "help2man is not installed (scripts/install-deps): no manual pages")
endif()
add_custom_target(kv_man_pages ALL DEPENDS ${kv_man_pages})

# ------------------------------------------------------------- the packages

set(kv_deb_staging ${CMAKE_BINARY_DIR}/packaging)
set(kv_maintainer "Koravel Server developers <dev@koravel.org>")
string(TIMESTAMP kv_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(kv_changelogs)
set(CPACK_COMPONENTS_ALL)

# kv_deb_package(<package> <component> SUMMARY <line> DESCRIPTION <lines...>
#                [DEPENDS <text>] [SECTION <s>] [UNIT <unit> USER <user> HOME <dir>
#                 GECOS <text> FOLDERS <path:mode:user.group...> PURGE_NOTES <text...>]
#                [REPLACES <text>])
# One package of components <component> and <component>_package: Debian's
# copyright and change log in its documents folder, its unit and the
# maintainer scripts that make its user and folders and run the unit
# (packaging/deb/*.in); REPLACES takes over the files of, and breaks, an
# older package.
function(kv_deb_package package component)
  cmake_parse_arguments(PARSE_ARGV 2 a "" "SUMMARY;DEPENDS;SECTION;UNIT;USER;HOME;GECOS;REPLACES"
                        "DESCRIPTION;FOLDERS;PURGE_NOTES")
  set(dir ${kv_deb_staging}/${package})
  # The version is the build's, which each build writes.
  file(WRITE ${dir}/changelog.in
       "${package} (@KV_BUILD_VERSION@) unstable; urgency=medium\n\n"
       "  * Release @KV_BUILD_VERSION@.\n\n"
       " -- ${kv_maintainer}  ${kv_changelog_date}\n")
  add_custom_command(OUTPUT ${dir}/changelog.gz
                     COMMAND ${CMAKE_COMMAND} -DIN=${dir}/changelog.in -DOUT=${dir}/changelog
                             -DVERSION_FILE=${KV_BUILD_VERSION_FILE}
                             -P ${CMAKE_SOURCE_DIR}/cmake/kv_configure_version.cmake
                     COMMAND gzip -9nkf ${dir}/changelog
                     DEPENDS ${dir}/changelog.in ${KV_BUILD_VERSION_FILE} ${CMAKE_SOURCE_DIR}/cmake/kv_configure_version.cmake)
  set(kv_changelogs ${kv_changelogs} ${dir}/changelog.gz PARENT_SCOPE)
  # Only the package carries these: a plain install under a prefix leaves
  # the system's own folders alone.
  install(FILES packaging/deb/copyright ${dir}/changelog.gz DESTINATION share/doc/${package}
          COMPONENT ${component}_package EXCLUDE_FROM_ALL)
  # What lintian reports that is meant (packaging/deb/lintian-overrides/<package>).
  if(EXISTS ${CMAKE_SOURCE_DIR}/packaging/deb/lintian-overrides/${package})
    install(FILES packaging/deb/lintian-overrides/${package} DESTINATION share/lintian/overrides
            COMPONENT ${component}_package EXCLUDE_FROM_ALL)
  endif()
  set(extra)
  if(a_UNIT)
    # /lib/systemd/system beside the package's /usr.
    install(FILES packaging/systemd/${a_UNIT} DESTINATION ../lib/systemd/system
            COMPONENT ${component}_package EXCLUDE_FROM_ALL)
    set(KV_PACKAGE ${package})
    set(KV_UNIT ${a_UNIT})
    set(KV_USER ${a_USER})
    set(KV_HOME ${a_HOME})
    set(KV_GECOS ${a_GECOS})
    list(JOIN a_FOLDERS " " KV_FOLDERS)
    # What purging deletes, folder by folder: PURGE_NOTES says what each of
    # FOLDERS holds, in their order.
    list(LENGTH a_FOLDERS folders)
    list(LENGTH a_PURGE_NOTES notes)
    if(NOT folders EQUAL notes)
      message(FATAL_ERROR "kv_deb_package ${package}: one PURGE_NOTES entry for each of FOLDERS")
    endif()
    set(KV_PURGE_FOLDERS)
    foreach(folder note IN ZIP_LISTS a_FOLDERS a_PURGE_NOTES)
      string(REGEX REPLACE ":.*" "" folder "${folder}")
      string(APPEND KV_PURGE_FOLDERS "    purge_folder ${folder} \"${note}\"\n")
    endforeach()
    string(REGEX REPLACE "\n$" "" KV_PURGE_FOLDERS "${KV_PURGE_FOLDERS}")
    foreach(script IN ITEMS postinst prerm postrm)
      configure_file(${CMAKE_SOURCE_DIR}/packaging/deb/${script}.in ${dir}/${script} @ONLY
                     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                      WORLD_READ WORLD_EXECUTE)
      list(APPEND extra ${dir}/${script})
    endforeach()
  endif()
  string(TOUPPER ${package} group)
  string(TOUPPER ${component} upper)
  set(CPACK_COMPONENT_${upper}_GROUP ${package} PARENT_SCOPE)
  set(CPACK_COMPONENT_${upper}_PACKAGE_GROUP ${package} PARENT_SCOPE)
  set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} ${component}_package PARENT_SCOPE)
  set(CPACK_DEBIAN_${group}_PACKAGE_NAME ${package} PARENT_SCOPE)
  list(JOIN a_DESCRIPTION "\n" description)
  set(CPACK_DEBIAN_${group}_DESCRIPTION "${a_SUMMARY}\n${description}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${group}_PACKAGE_SECTION ${a_SECTION} PARENT_SCOPE)
  set(CPACK_DEBIAN_${group}_PACKAGE_DEPENDS "${a_DEPENDS}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${group}_PACKAGE_CONTROL_EXTRA "${extra}" PARENT_SCOPE)
  if(a_REPLACES)
    set(CPACK_DEBIAN_${group}_PACKAGE_REPLACES "${a_REPLACES}" PARENT_SCOPE)
    set(CPACK_DEBIAN_${group}_PACKAGE_BREAKS "${a_REPLACES}" PARENT_SCOPE)
  endif()
endfunction()

# The scripts' tools: adduser, and deb-systemd-helper and deb-systemd-invoke.
set(kv_script_depends "adduser, init-system-helpers (>= 1.54~)")
# The single package of 0.1.0 held the relay and the translations.
set(kv_old_package "koravel-server (<< 3.10)")

kv_deb_package(koravel-server server
  SUMMARY "video-surveillance server"
  DESCRIPTION
    "Koravel Server takes live video, audio and events from webcams, IP cameras,"
    "DVRs and NVRs, records them into a local archive, watches them with motion"
    "and sound detectors and serves live and recorded media over HTTP."
    ""
    "This package holds the server koravel-server, its modules and its systemd"
    "unit, which runs it as the system user koravel."
  # GStreamer's rtspsrc plays recordings from recorders.
  DEPENDS "${kv_script_depends}, gstreamer1.0-plugins-good"
  SECTION video
  UNIT koravel-server.service USER koravel HOME /var/lib/KoravelServer GECOS "Koravel Server"
  FOLDERS /var/lib/KoravelServer:0700:koravel.koravel
  PURGE_NOTES "the configuration with its token and camera passwords, the log and the recordings")
if(TARGET koravel-relay)
  kv_deb_package(koravel-relay relay
    SUMMARY "relay for the cloud link of Koravel servers"
    DESCRIPTION
      "Koravel servers keep their cloud link to the relay, and cloud viewers reach"
      "the servers' cameras through it."
      ""
      "This package holds koravel-relay and its systemd unit, which runs it as the"
      "system user koravel-relay once its certificate and accounts are in place."
    DEPENDS "${kv_script_depends}"
    SECTION net
    UNIT koravel-relay.service USER koravel-relay HOME /var/lib/koravel-relay GECOS "Koravel relay"
    FOLDERS /var/lib/koravel-relay:0700:koravel-relay.koravel-relay /etc/koravel-relay:0750:root.koravel-relay
    PURGE_NOTES "the accounts and the statistics" "the certificate and its key"
    REPLACES "${kv_old_package}")
endif()
if(TARGET qnorvik)
  kv_deb_package(koravel-desktop desktop
    SUMMARY "desktop program of the Koravel video-surveillance server"
    DESCRIPTION
      "qnorvik runs the Koravel video server in the user's session and shows its"
      "cameras in a window and a tray icon; its setup wizard finds the cameras on"
      "the local network and writes the configuration."
    # Qt's own catalogues (qtbase_<ll>.qm), loaded beside the program's.
    DEPENDS "koravel-server (= @KV_BUILD_VERSION@), qttranslations5-l10n"
    SECTION video
    REPLACES "${kv_old_package}")
endif()
add_custom_target(kv_deb_changelog ALL DEPENDS ${kv_changelogs})
add_dependencies(kv_deb_changelog kv_build_version)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME koravel-server)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${kv_maintainer}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Relative to each package's staging folder, where dpkg-shlibdeps runs. The
# desktop program's server libraries are koravel-server's, which it depends
# on: dpkg-shlibdeps only warns that it does not find them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${KV_PRIVATE_LIBDIR} usr/${KV_PRIVATE_LIBDIR}/desktop
    usr/lib/koravel-relay)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# cpack reads the version the build wrote: the packages carry the programs'
# own (a package made after a new commit was built has the new version).
set(CPACK_PROJECT_CONFIG_FILE ${kv_deb_staging}/cpack_version.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
     "file(STRINGS \"${KV_BUILD_VERSION_FILE}\" kv_build_version LIMIT_COUNT 1)\n"
     "set(CPACK_PACKAGE_VERSION \"\${kv_build_version}\")\n"
     "foreach(group KORAVEL-SERVER KORAVEL-RELAY KORAVEL-DESKTOP)\n"
     "  string(REPLACE @KV_BUILD_VERSION@ \"\${kv_build_version}\" CPACK_DEBIAN_\${group}_PACKAGE_DEPENDS\n"
     "         \"\${CPACK_DEBIAN_\${group}_PACKAGE_DEPENDS}\")\n"
     "endforeach()\n")
include(CPack)
