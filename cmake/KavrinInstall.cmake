# Install rules: every program, the unit template (with ExecStart pointing at
# the installed binary) and what the programs read at run time. The string
# table is compiled in; the share folder holds the unit and its dial-up
# drop-in, for the package and for the interactive setup that writes the unit.
include(GNUInstallDirs)

set(KAVRIN_SYSTEMD_UNIT_DIR "" CACHE PATH
    "Folder the unit is installed to (default: <prefix>/lib/systemd/system)")
set(KAVRIN_SHARE_DIR "${CMAKE_INSTALL_DATADIR}/kavrin")

# Every install rule names its package (component): "service" is the mail
# connector without any desktop library, "desktop" the Qt programs.
#
# kavrin_install_program(<target> DAEMON|PROGRAM [COMPONENT service|desktop]):
# a daemon goes to sbin, a program users start to bin; the component is
# service unless named. One line per program.
function(kavrin_install_program target kind)
  cmake_parse_arguments(KIP "" "COMPONENT" "" ${ARGN})
  if(NOT KIP_COMPONENT)
    set(KIP_COMPONENT service)
  endif()
  if(kind STREQUAL "DAEMON")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT ${KIP_COMPONENT})
  elseif(kind STREQUAL "PROGRAM")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${KIP_COMPONENT})
  else()
    message(FATAL_ERROR "kavrin_install_program: kind is DAEMON or PROGRAM, not '${kind}'")
  endif()
endfunction()

# kavrin_install_desktop_entry(<entry file> DAEMON|PROGRAM): the desktop
# entry of a program of the desktop package, its Exec naming the program in
# the installed sbin (DAEMON) or bin folder ("@PROGRAM_DIR@" in the file).
function(kavrin_install_desktop_entry entry kind)
  if(kind STREQUAL "DAEMON")
    set(program_dir ${CMAKE_INSTALL_SBINDIR})
  else()
    set(program_dir ${CMAKE_INSTALL_BINDIR})
  endif()
  install(CODE "
    set(KAVRIN_ENTRY_TEMPLATE \"${entry}\")
    set(KAVRIN_ENTRY_PROGRAM_DIR \"${program_dir}\")
    set(KAVRIN_ENTRY_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")" COMPONENT desktop)
  install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake" COMPONENT desktop)
endfunction()

# kavrin_install_unit(<template> <daemon target>): the unit goes to the
# systemd unit folder and to the share folder. The prefix is known only at
# install time (cmake --install --prefix, CPack), so ExecStart is written then.
function(kavrin_install_unit template daemon)
  install(CODE "
    set(KAVRIN_UNIT_TEMPLATE \"${template}\")
    set(KAVRIN_UNIT_DAEMON \"${daemon}\")
    set(KAVRIN_UNIT_SBINDIR \"${CMAKE_INSTALL_SBINDIR}\")
    set(KAVRIN_UNIT_SHARE_DIR \"${KAVRIN_SHARE_DIR}\")
    set(KAVRIN_UNIT_DIR \"${KAVRIN_SYSTEMD_UNIT_DIR}\")" COMPONENT service)
  install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/InstallUnit.cmake" COMPONENT service)
endfunction()
