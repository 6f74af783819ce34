#!/bin/sh
# dpkg-shlibdeps as cpack runs it, with libclamav12's floor put back to the
# release of Debian's stable archive. The symbols file of that library's
# security update tags cl_retflevel, which every libclamav12 exports, with
# the update's own version, so the dependency it gives would be met only
# from the security archive.
set -e
readonly stable_libclamav=1.4.3
depends=$(dpkg-shlibdeps "$@")
printf '%s\n' "$depends" | sed -E "s/libclamav12 \\(>= [^)]*\\)/libclamav12 (>= $stable_libclamav)/"
