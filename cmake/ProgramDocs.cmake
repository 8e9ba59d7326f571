# What an installed tree carries besides the programs: a man page for each,
# made from its own --help by help2man (skipped with a note when help2man is
# missing), bash completion, and a desktop entry with the icon for each dialog.
# Included from programs/CMakeLists.txt, where KVQ_PROGRAMS lists the programs.

set(KVQ_SUMMARY_kvqpack "compress numbered S12 images into KVQ frames")
set(KVQ_SUMMARY_kvq2zrt "lay KVQ frames out as ZRT frames for the Z80 player")
set(KVQ_SUMMARY_zrt2yjk "decode ZRT frames back into S12 images")
set(KVQ_SUMMARY_s12tool "pictures and video in and out of MSX2+ SCREEN 12 (S12) images")
set(KVQ_SUMMARY_kvqrom "pack ZRT frames with the Z80 player into an MSX MegaROM")

find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(HELP2MAN AND GZIP)
  set(KVQ_MAN_DIR ${PROJECT_BINARY_DIR}/man)
  file(MAKE_DIRECTORY ${KVQ_MAN_DIR})
  set(pages)
  foreach(program ${KVQ_PROGRAMS})
    set(page ${KVQ_MAN_DIR}/${program}.1.gz)
    # The command-line texts in English whatever the builder's locale; no
    # display, so that a program without arguments could not open its dialog.
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 LANGUAGE= --unset=DISPLAY
              --unset=WAYLAND_DISPLAY ${HELP2MAN} --no-info --section=1
              --name=${KVQ_SUMMARY_${program}} --version-string=${PROJECT_VERSION}
              --output=${KVQ_MAN_DIR}/${program}.1 $<TARGET_FILE:${program}>
      COMMAND ${GZIP} -9nf ${KVQ_MAN_DIR}/${program}.1
      DEPENDS ${program}
      COMMENT "Man page of ${program}"
      VERBATIM)
    list(APPEND pages ${page})
  endforeach()
  add_custom_target(kvq_man_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
else()
  message(STATUS "help2man or gzip not found: no man pages (tools/install-deps.sh build)")
endif()

set(KVQ_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
foreach(program ${KVQ_PROGRAMS})
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/install/kvqtools.bash DESTINATION ${KVQ_COMPLETION_DIR}
          RENAME ${program} COMPONENT programs)
endforeach()

if(KVQ_BUILD_DIALOG)
  set(KVQ_DESKTOP_kvqpack "KVQPACK;Compress numbered S12 images into KVQ frames")
  set(KVQ_DESKTOP_kvq2zrt "KVQ to ZRT;Lay KVQ frames out as ZRT frames for the Z80 player")
  set(KVQ_DESKTOP_zrt2yjk "ZRT to YJK;Decode ZRT frames back into S12 images")
  foreach(program kvqpack kvq2zrt zrt2yjk)
    list(GET KVQ_DESKTOP_${program} 0 KVQ_DESKTOP_NAME)
    list(GET KVQ_DESKTOP_${program} 1 KVQ_DESKTOP_COMMENT)
    set(KVQ_DESKTOP_GENERIC "MSX2+ animation converter")
    set(KVQ_DESKTOP_EXEC ${program})
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/install/dialog.desktop.in
                   ${PROJECT_BINARY_DIR}/desktop/${program}.desktop @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/desktop/${program}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT programs)
  endforeach()
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/install/kvqtools.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT programs)
endif()
