# The Debian package (cpack -G DEB in the build folder): everything the
# install rules put below /usr, its dependencies found by dpkg-shlibdeps, and
# a postinst that creates the system user and group kavrin (nothing else: the
# unit is installed, neither enabled nor started).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrin)
set(CPACK_PACKAGE_VENDOR Kavrin)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "mail connector between provider mailboxes and the company's SMTP server")
set(CPACK_PACKAGE_DESCRIPTION
    "Kavrin collects mail from POP3 and IMAP4 mailboxes at Internet providers,
keeps it in a queue on disk, applies distribution rules and delivers it by
SMTP to the company's own mail server. It runs as the systemd service
kavrin.service under its own user kavrin.")
# Installed through DESTDIR, so that the unit's ExecStart names /usr/sbin.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kavrin developers <kavrin@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Added to what dpkg-shlibdeps finds: OpenSSL is loaded at run time by name
# (dlopen), which shlibdeps cannot see, and checks TLS servers against the
# certificate authorities of ca-certificates; postinst runs adduser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3, ca-certificates, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/service/debian/postinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
