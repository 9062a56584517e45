# The Debian package: CPack's DEB generator over the install rules of packaging/CMakeLists.txt.
# The version is the CMake project's; library dependencies are computed from the binaries by
# dpkg-shlibdeps. Build it with scripts/package.sh.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kestrune developers")
set(CPACK_PACKAGE_CONTACT "Kestrune developers <maintainers@kestrune.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IP emergency bell emulator for testing video management systems")
# The synopsis line comes from the summary above; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kestrune impersonates an IP emergency bell toward a video management
system (VMS), so the VMS's handling of bell alarms can be tried without
the device. It raises alarms in five vendors' TCP protocols, plays a bell
that is a TCP server pushing alarm frames to VMS clients, posts events to
a VMS's HTTP API with digest authentication and answers the VMS's
audio-clip calls from a small HTTP server.
.
The package holds the desktop program (kestrune, a Korean window) and
kestrune-cli, its headless companion for scripted tests.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KESTRUNE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the binaries load at run time rather than link: Qt's platform plug-ins (the X11 and
# Wayland windows), and the Korean fonts the window names: the dialog font and the monospaced
# one of the log and the client window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum | fonts-noto-cjk, fonts-nanum-coding")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
