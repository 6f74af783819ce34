# Runs at install time (see kavrin_install_desktop_entry): writes a desktop
# entry whose Exec names the program in the installed prefix. Variables:
# KAVRIN_ENTRY_TEMPLATE (Exec=@PROGRAM_DIR@/...), KAVRIN_ENTRY_PROGRAM_DIR
# (relative to the prefix, or absolute), KAVRIN_ENTRY_DIR (likewise).
# This file runs inside cmake_install.cmake's scope: its names start with _kavrin.
foreach(_kavrin_var KAVRIN_ENTRY_PROGRAM_DIR KAVRIN_ENTRY_DIR)
  if(IS_ABSOLUTE "${${_kavrin_var}}")
    set(_kavrin_${_kavrin_var} "${${_kavrin_var}}")
  else()
    set(_kavrin_${_kavrin_var} "${CMAKE_INSTALL_PREFIX}/${${_kavrin_var}}")
  endif()
endforeach()
file(READ "${KAVRIN_ENTRY_TEMPLATE}" _kavrin_entry)
string(REPLACE "@PROGRAM_DIR@" "${_kavrin_KAVRIN_ENTRY_PROGRAM_DIR}" _kavrin_entry "${_kavrin_entry}")
get_filename_component(_kavrin_name "${KAVRIN_ENTRY_TEMPLATE}" NAME)
set(_kavrin_file "$ENV{DESTDIR}${_kavrin_KAVRIN_ENTRY_DIR}/${_kavrin_name}")
message(STATUS "Installing: ${_kavrin_file}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${_kavrin_KAVRIN_ENTRY_DIR}")
file(WRITE "${_kavrin_file}" "${_kavrin_entry}")
file(CHMOD "${_kavrin_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_kavrin_file}")
