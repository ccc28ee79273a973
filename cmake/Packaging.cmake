# The installed layout and the Debian package a desktop user installs
# (`bash scripts/package.sh` runs cpack with the DEB generator).
#
# The version is the one of project(): the programs print it (--version and
# the About dialog), and the package, manual pages and metadata carry it.

include(GNUInstallDirs)

set(ENVCONSOLE_APP_ID org.envconsole.envconsole)
set(_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(_generated ${CMAKE_BINARY_DIR}/packaging)
# The administrator's deployment file; the console looks for it there too.
set(ENVCONSOLE_SYSCONF_DIR /etc/envconsole)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# --- programs -----------------------------------------------------------------

set(_programs)
foreach(_program envconsole envreport hostsim)
  if(TARGET ${_program})
    target_compile_definitions(${_program} PRIVATE ENVCONSOLE_VERSION="${PROJECT_VERSION}")
    list(APPEND _programs ${_program})
  endif()
endforeach()
install(TARGETS ${_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The project's own libraries are shared (the tests link them once each).
# They go into a private folder the installed programs find through their
# RUNPATH, never through a path of the build tree (CMake drops the build
# RUNPATH on install), and never into the public library folder.
function(_envconsole_shared_dependencies target out)
  set(found ${${out}})
  get_target_property(links ${target} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(TARGET ${link} AND NOT link IN_LIST found)
      get_target_property(imported ${link} IMPORTED)
      get_target_property(type ${link} TYPE)
      if(NOT imported AND type MATCHES "^(SHARED|STATIC|OBJECT)_LIBRARY$")
        list(APPEND found ${link})
        _envconsole_shared_dependencies(${link} found)
      endif()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(_own_libraries)
foreach(_program IN LISTS _programs)
  _envconsole_shared_dependencies(${_program} _own_libraries)
endforeach()
set(_private_libdir ${CMAKE_INSTALL_LIBDIR}/envconsole)
set(_private_build_dirs)
foreach(_library IN LISTS _own_libraries)
  get_target_property(_type ${_library} TYPE)
  if(_type STREQUAL "SHARED_LIBRARY")
    install(TARGETS ${_library} LIBRARY DESTINATION ${_private_libdir} NAMELINK_SKIP)
    set_target_properties(${_library} PROPERTIES INSTALL_RPATH "$ORIGIN")
    get_target_property(_dir ${_library} BINARY_DIR)
    list(APPEND _private_build_dirs ${_dir})
  endif()
endforeach()
if(_private_build_dirs)
  file(RELATIVE_PATH _to_private /${CMAKE_INSTALL_BINDIR} /${_private_libdir})
  set_target_properties(${_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${_to_private}")
endif()

# --- configuration, desktop integration, documentation -------------------------

# A conffile: the administrator's edits survive upgrades.
install(FILES ${CMAKE_SOURCE_DIR}/assets/netconfig.json DESTINATION ${ENVCONSOLE_SYSCONF_DIR})
file(WRITE ${_generated}/conffiles "${ENVCONSOLE_SYSCONF_DIR}/netconfig.json\n")

install(FILES ${_packaging}/${ENVCONSOLE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
configure_file(${_packaging}/${ENVCONSOLE_APP_ID}.metainfo.xml ${_generated}/${ENVCONSOLE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_generated}/${ENVCONSOLE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

install(FILES ${_packaging}/icons/envconsole.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
foreach(_size 16 24 32 48 64 128 256)
  install(FILES ${_packaging}/icons/envconsole-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME envconsole.png)
endforeach()

# Debian wants manual pages and the changelog compressed without a time
# stamp (gzip -n), so that a rebuild gives the same package.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(_envconsole_gzip source target)
  execute_process(COMMAND ${GZIP_PROGRAM} -9n -c ${source} OUTPUT_FILE ${target} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

foreach(_page envconsole envreport hostsim)
  configure_file(${_packaging}/man/${_page}.1.in ${_generated}/${_page}.1 @ONLY)
  _envconsole_gzip(${_generated}/${_page}.1 ${_generated}/${_page}.1.gz)
  install(FILES ${_generated}/${_page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/envconsole)
_envconsole_gzip(${_packaging}/changelog ${_generated}/changelog.gz)
install(FILES ${_packaging}/copyright ${_generated}/changelog.gz DESTINATION ${_docdir})
install(FILES ${_packaging}/examples/envreport-alarms.service ${_packaging}/examples/envreport-alarms.timer
              ${_packaging}/examples/README.examples
        DESTINATION ${_docdir}/examples)

# --- the Debian package -----------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME envconsole)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "envconsole maintainers <maintainers@users.noreply.c-seed-4f1ffc9e.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# First line the synopsis; CPack indents the rest and marks the empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "operator console for a power and environment monitoring host
The desktop console for an on-site power and environment monitoring host.
Operators in machine rooms and warehouses watch every sensor live
(temperature and humidity, smoke, water, infrared intrusion, power, UPS),
get the alarms the host pushes, switch between saved hosts on the LAN or
reach a host through the cloud relay, and change the host's settings.

The package also holds envreport, which writes the console's history and
alarm reports (spreadsheet and PDF) from the command line for scheduled
runs, and hostsim, a host simulator on the loopback address for
demonstrations.")
# Libraries come from the programs themselves (dpkg-shlibdeps). What they
# load at run time is named here: the platform, SQLite and PostgreSQL plugins
# (the last for a shared alarm journal), and the fonts with Chinese glyphs:
# the PDF reports are set in "WenQuanYi Micro Hei", whose text copies back as
# printed, the screens in "Noto Sans CJK SC".
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_private_build_dirs})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, fonts-wqy-microhei, qt6-qpa-plugins, libqt6sql6-sqlite, libqt6sql6-psql")
# Latin digits in the PDF come from DejaVu Sans when installed; host pictures
# may come in the extra image formats.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_generated}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
