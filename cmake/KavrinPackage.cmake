# The Debian packages (cpack -G DEB in the build folder), one per install
# component:
#  - kavrin: the service (KavrinSrv, its unit, the antivirus plug-in and
#    KavrinAvPublish), without any desktop library, for a headless server;
#    a postinst that creates the system user and group kavrin (the unit is
#    installed, neither enabled nor started), a prerm that stops the service
#    on removal and a postrm that disables it on removal and deletes its
#    folder, user and group on purge;
#  - kavrin-desktop: KavrinSetup and KavrinAdmin with the icon, their desktop
#    entries, Qt's German texts and its SVG plug-in; it needs kavrin.
# Each carries its copyright file, changelog and manual pages as Debian
# wants them (compressed with gzip -9n); dependencies are found by
# dpkg-shlibdeps.
set(_kavrin_docs "${PROJECT_BINARY_DIR}/package-docs")
configure_file("${PROJECT_SOURCE_DIR}/service/debian/changelog" "${_kavrin_docs}/changelog" @ONLY)
set(_kavrin_man_service KavrinSrv.8 KavrinAvPublish.1)
set(_kavrin_man_desktop KavrinSetup.8 KavrinAdmin.1)
set(_kavrin_compressed "${_kavrin_docs}/changelog.gz")
add_custom_command(OUTPUT "${_kavrin_docs}/changelog.gz"
                   COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip "${_kavrin_docs}/changelog" "${_kavrin_docs}/changelog.gz"
                   DEPENDS "${_kavrin_docs}/changelog" VERBATIM)
foreach(page ${_kavrin_man_service} ${_kavrin_man_desktop})
  add_custom_command(OUTPUT "${_kavrin_docs}/${page}.gz"
                     COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip "${PROJECT_SOURCE_DIR}/docs/man/${page}"
                             "${_kavrin_docs}/${page}.gz"
                     DEPENDS "${PROJECT_SOURCE_DIR}/docs/man/${page}" VERBATIM)
  list(APPEND _kavrin_compressed "${_kavrin_docs}/${page}.gz")
endforeach()
add_custom_target(kavrin_package_docs ALL DEPENDS ${_kavrin_compressed})

foreach(component service desktop)
  if(component STREQUAL "service")
    set(package kavrin)
  else()
    set(package kavrin-desktop)
  endif()
  install(FILES "${PROJECT_SOURCE_DIR}/service/debian/copyright" "${_kavrin_docs}/changelog.gz"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  foreach(page ${_kavrin_man_${component}})
    string(REGEX MATCH "[0-9]$" section "${page}")
    install(FILES "${_kavrin_docs}/${page}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
            COMPONENT ${component})
  endforeach()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrin)
set(CPACK_PACKAGE_VENDOR Kavrin)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# Each package's description: its first line is the summary.
# Installed through DESTDIR, so that the unit's ExecStart names /usr/sbin.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL service desktop)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kavrin developers <kavrin@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/KavrinCPackOptions.cmake")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME kavrin)
set(CPACK_COMPONENT_SERVICE_DESCRIPTION
    "mail connector between provider mailboxes and the company's SMTP server
Kavrin collects mail from POP3 and IMAP4 mailboxes at Internet providers,
keeps it in a queue on disk, applies distribution rules and delivers it by
SMTP to the company's own mail server. It runs as the systemd service
kavrin.service under its own user kavrin.
.
This package holds the service, its unit, the antivirus engine plug-in and
KavrinAvPublish; the setup dialog and the administrator program are in
kavrin-desktop.")
# Added to what dpkg-shlibdeps finds: OpenSSL and OpenLDAP's client library
# are loaded at run time by name (dlopen), which shlibdeps cannot see, and
# TLS servers are checked against the certificate authorities of
# ca-certificates; postinst runs adduser.
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "libssl3, libldap-2.5-0, ca-certificates, adduser")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/service/debian/postinst"
    "${PROJECT_SOURCE_DIR}/service/debian/prerm" "${PROJECT_SOURCE_DIR}/service/debian/postrm")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME kavrin-desktop)
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
    "setup dialog and administrator program of the Kavrin mail connector
KavrinSetup installs, removes and configures the Kavrin service of this
computer; KavrinAdmin shows the live log of the Kavrin services in the
network, starts mail polls and edits their configuration.")
# Qt's German texts and its SVG plug-in (the icon) are loaded by Qt, which
# shlibdeps cannot see.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS
    "kavrin (= ${PROJECT_VERSION}), qt6-translations-l10n, libqt6svg6, hicolor-icon-theme")
include(CPack)
