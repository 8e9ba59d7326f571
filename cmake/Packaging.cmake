# `make package` (cpack -G DEB): one Debian package of the installed tree. The
# library dependencies come from the programs and the dialog module themselves
# (dpkg-shlibdeps); what they only use at run time is added by name.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvqtools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kvqtools developers <kvqtools@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MSX2+ SCREEN 12 animation tool chain")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Compresses numbered SCREEN 12 (S12) images with a bounded error (kvqpack), lays the\n"
       "frames out for an 8-bit player (kvq2zrt), decodes them back (zrt2yjk), brings pictures\n"
       "and video in and out of S12 (s12tool) and packs a sequence with the Z80 player into a\n"
       "MegaROM (kvqrom).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a Japanese font the dialogs' texts show as boxes.
if(KVQ_BUILD_DIALOG)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic")
endif()
# kvqrom's ROM plays in openMSX with the free C-BIOS.
if(KVQ_BUILD_PLAYER)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "openmsx, cbios")
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
