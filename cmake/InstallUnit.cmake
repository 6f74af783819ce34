# Runs at install time (see kavrin_install_unit): writes the unit template
# with ExecStart naming the installed daemon, to the unit folder and to the
# share folder. Variables: KAVRIN_UNIT_TEMPLATE, KAVRIN_UNIT_DAEMON,
# KAVRIN_UNIT_SBINDIR, KAVRIN_UNIT_SHARE_DIR, KAVRIN_UNIT_DIR (may be empty).
# This file runs inside cmake_install.cmake's scope: its names start with _kavrin.
macro(_kavrin_absolute out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}")
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
endmacro()

_kavrin_absolute(_kavrin_sbin "${KAVRIN_UNIT_SBINDIR}")
_kavrin_absolute(_kavrin_share "${KAVRIN_UNIT_SHARE_DIR}")
if(KAVRIN_UNIT_DIR)
  set(_kavrin_unit_dir "${KAVRIN_UNIT_DIR}")
else()
  set(_kavrin_unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()

file(READ "${KAVRIN_UNIT_TEMPLATE}" _kavrin_unit)
# The template names the Debian package's path; the prefix replaces it.
set(_kavrin_exec "\nExecStart=${_kavrin_sbin}/${KAVRIN_UNIT_DAEMON} ")
string(REGEX REPLACE "\nExecStart=[^ \n]*/${KAVRIN_UNIT_DAEMON} " "${_kavrin_exec}" _kavrin_unit "${_kavrin_unit}")
string(FIND "${_kavrin_unit}" "${_kavrin_exec}" _kavrin_at)
if(_kavrin_at EQUAL -1)
  message(FATAL_ERROR "${KAVRIN_UNIT_TEMPLATE} has no ExecStart line for ${KAVRIN_UNIT_DAEMON}")
endif()

get_filename_component(_kavrin_name "${KAVRIN_UNIT_TEMPLATE}" NAME)
foreach(_kavrin_dir "${_kavrin_unit_dir}" "${_kavrin_share}")
  set(_kavrin_file "$ENV{DESTDIR}${_kavrin_dir}/${_kavrin_name}")
  message(STATUS "Installing: ${_kavrin_file}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${_kavrin_dir}")
  file(WRITE "${_kavrin_file}" "${_kavrin_unit}")
  file(CHMOD "${_kavrin_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_kavrin_file}")
endforeach()
