# `cpack -G DEB` in the build folder makes lumora_<version>_<arch>.deb from
# the install rules. dpkg-shlibdeps finds the libraries the program links;
# the fonts it draws with are not linked, so they are named here.

set(CPACK_PACKAGE_NAME lumora)
set(CPACK_PACKAGE_VENDOR "Lumora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lunar New Year desktop companion")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://lumora.app")
set(CPACK_PACKAGE_INSTALL_DIRECTORY lumora)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Lumora maintainers <maintainers@lumora.app>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description; the summary above is its first line.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Lumora lives in the system tray. On demand red envelopes fall over the\n"
  "display under the pointer; catch them with the mouse and the round ends\n"
  "with a fortune card that can be saved as a PNG. During the festival season\n"
  "paper lanterns and your own couplet scrolls hang on every display, and at\n"
  "Lunar New Year midnight a fireworks show plays over all of them.\n"
  "Every picture is drawn by the program; every text is in English,\n"
  "Simplified and Traditional Chinese.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Chinese faces, the serif stand-ins for the Latin ones, and Qt's own
# translations, which the Chinese file dialog and text field menus need.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, fonts-noto-core | fonts-dejavu-core, qt6-translations-l10n")
# GNOME shows tray icons only with this extension; without it Lumora is
# reached through its commands. The portal theme gives the save dialog the
# desktop's own file chooser (with QT_QPA_PLATFORMTHEME=xdgdesktopportal).
# On Wayland desktops with the layer shell (sway, Plasma) the tray, settings
# and card are then native windows, crisp at fractional scales; without it
# they go through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator, qt6-xdgdesktopportal-platformtheme")

include(CPack)
