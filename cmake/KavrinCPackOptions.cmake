# Read by cpack when it builds the packages (CPACK_PROJECT_CONFIG_FILE).
# The shared-library dependencies come from dpkg-shlibdeps through a wrapper
# that keeps them within what Debian's stable archive has.
set(SHLIBDEPS_EXECUTABLE "${CMAKE_CURRENT_LIST_DIR}/DebShlibdeps.sh")
