# `make package`: a Debian package of what `cmake --install` installs, under
# /usr. The media libraries and SDL are loaded at run time, so dpkg-shlibdeps
# cannot see them: they are named here with Debian 12's package names
# (libavcodec-extra59 for the AMR-NB encoder), with Qt's platform plugins
# and a CJK font for the captions; the libraries the programs link (Qt 6
# widgets, the C++ library, giflib) come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zelvora <support@zelvora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video and audio converter to MP3 and 164 other formats")
# The long description under the summary; CPack gives each line its leading space.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Zelvora (Zelvora视频转MP3格式转换器) converts video and audio files, several
at once, into one of 165 output formats in 17 categories, MP3 by default,
with a preview that plays the selected file and saves snapshots.

The package also holds zelvora-cli, the same converter on the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # zelvora_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.zelvora.example")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own translations too: without them its buttons and dialogs ("Yes",
# "No", the file dialogs) read in English among the Chinese windows.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libavcodec-extra59, libavformat59, libavutil57, libswscale6, libswresample4, libavfilter8, libavdevice59, \
libsdl2-2.0-0, qt6-qpa-plugins, qt6-translations-l10n, fonts-noto-cjk | fonts-wqy-microhei")
# The menu and the icons show the new entry at once.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
                                       ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
include(CPack)
