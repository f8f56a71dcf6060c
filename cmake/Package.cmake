# `cmake --build build --target package` makes build/corvane_VERSION_ARCH.deb for
# Debian 12: what `cmake --install` puts under /usr, stripped, with the dependencies
# dpkg-shlibdeps finds in the binaries and libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Corvane project <corvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download manager that fetches files in parts")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Corvane asks the server for the size of a file and whether it can resume,"
  "splits the file into byte ranges and fetches them over several simultaneous"
  "HTTP, HTTPS or FTP connections, optionally from mirrors ordered by ping time"
  "and remembered speeds. Downloads survive restarts and can be paused, queued,"
  "retried, sorted into categories and started by a weekly schedule. The"
  "corvane get command downloads without any window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://corvane.example.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opening files and folders goes through xdg-open; Wayland sessions want Qt's own plug-in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
