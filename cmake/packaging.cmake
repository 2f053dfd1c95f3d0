# What a packager sets, and the install folder a player gets.
#
# `cmake --install B --prefix DIR` gives a folder that runs as it is: the
# launcher, VERSION, the icon, a desktop entry and the add-to-menu script.
# `--component demo` gives the same folder with the stand-in game, preparation
# and import programs beside the launcher (tools/run uses it); a plain install
# never ships the stand-ins.

# HD-audio donors. The launcher recognises the PC edition's 0042.WAV and
# 0045.WAV by their 64-bit FNV-1a digests; the defaults are those of the
# stand-in preparer's synthetic files, so a build for players needs the real
# ones (tools/donor-digest computes them).
set(_standin_0042 0xf993b9ce27ec851c)
set(_standin_0045 0x08944f8bde1fb438)
set(LANTERN_AUDIO_DONOR_0042_DIGEST ${_standin_0042} CACHE STRING
  "64-bit FNV-1a of the PC edition's 0042.WAV (31020 bytes), as 0x followed by hex digits")
set(LANTERN_AUDIO_DONOR_0045_DIGEST ${_standin_0045} CACHE STRING
  "64-bit FNV-1a of the PC edition's 0045.WAV (23340 bytes), as 0x followed by hex digits")
foreach(_donor 0042 0045)
  string(LENGTH "${LANTERN_AUDIO_DONOR_${_donor}_DIGEST}" _length)
  if(NOT LANTERN_AUDIO_DONOR_${_donor}_DIGEST MATCHES "^0[xX][0-9a-fA-F]+$" OR _length GREATER 18)
    message(FATAL_ERROR "LANTERN_AUDIO_DONOR_${_donor}_DIGEST is \"${LANTERN_AUDIO_DONOR_${_donor}_DIGEST}\": "
      "give the 64-bit digest as 0x followed by at most 16 hex digits (tools/donor-digest prints it)")
  endif()
  string(TOLOWER "${LANTERN_AUDIO_DONOR_${_donor}_DIGEST}" _digest)
  string(TOLOWER "${_standin_${_donor}}" _standin)
  if(_digest STREQUAL _standin)
    list(APPEND _standin_donors ${_donor}.WAV)
  endif()
endforeach()
if(_standin_donors)
  list(JOIN _standin_donors " and " _names)
  message(STATUS "HD-audio donors: stand-in digests (the defaults) for ${_names}, so HD audio "
    "from the PC edition's own files will not be recognised. A build for players sets "
    "LANTERN_AUDIO_DONOR_0042_DIGEST and LANTERN_AUDIO_DONOR_0045_DIGEST (see the README, for packagers).")
else()
  message(STATUS "HD-audio donors: packager's digests ${LANTERN_AUDIO_DONOR_0042_DIGEST} (0042.WAV), "
    "${LANTERN_AUDIO_DONOR_0045_DIGEST} (0045.WAV)")
endif()
# From a template file: CMake 3.18 (Debian 11's) takes no "<" in file(CONFIGURE) content.
configure_file(cmake/audio_donor_digests.h.in ${PROJECT_BINARY_DIR}/generated/game/audio_donor_digests.h @ONLY)
target_include_directories(lf_game PUBLIC ${PROJECT_BINARY_DIR}/generated)

# The install folder: a folder of its own, /opt/lanternfield unless told.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/lanternfield CACHE PATH "The install folder" FORCE)
endif()
set(LANTERN_INSTALL_GAME_DIR "." CACHE STRING
  "Where the game's side of the install (VERSION, and with the demo the stand-ins) goes: \".\" beside the launcher, or \"data\"")
set_property(CACHE LANTERN_INSTALL_GAME_DIR PROPERTY STRINGS . data)
if(NOT LANTERN_INSTALL_GAME_DIR MATCHES "^(\\.|data)$")
  message(FATAL_ERROR "LANTERN_INSTALL_GAME_DIR must be \".\" or \"data\", the two places the launcher looks for the game")
endif()
option(LANTERN_INSTALL_PORTABLE "Ship portable.txt, so the player's files stay in the install's user folder" OFF)
set(LANTERN_CONTENT_VERSION "1" CACHE STRING
  "First line of VERSION: the prepared-content format that the preparation program writes into prepared-health.txt")
if(LANTERN_CONTENT_VERSION STREQUAL "" OR LANTERN_CONTENT_VERSION MATCHES "[\r\n]")
  message(FATAL_ERROR "LANTERN_CONTENT_VERSION must be one non-empty line")
endif()

set(_stage ${PROJECT_BINARY_DIR}/install-files)
file(CONFIGURE OUTPUT ${_stage}/VERSION CONTENT "@LANTERN_CONTENT_VERSION@\n" @ONLY)
file(CONFIGURE OUTPUT ${_stage}/portable.txt CONTENT
"While this file lies here, Lanternfield keeps settings, saves and logs in the \"user\" folder beside it.
Take it away to keep them in your own user folder again.
" @ONLY)

# The icon and the desktop entry belong to the freedesktop world; the icon is
# drawn by a small program at build time, so only where it can run.
set(_desktop OFF)
if(UNIX AND NOT APPLE AND NOT CMAKE_CROSSCOMPILING)
  set(_desktop ON)
  add_executable(lf_draw_icon tools/draw_icon.cpp)
  target_compile_options(lf_draw_icon PRIVATE ${LANTERN_WARNINGS})
  target_link_libraries(lf_draw_icon PRIVATE stb)
  add_custom_command(OUTPUT ${_stage}/lanternfield.png
    COMMAND lf_draw_icon ${_stage}/lanternfield.png 256
    DEPENDS lf_draw_icon
    COMMENT "Drawing the launcher's icon")
  add_custom_target(lf_icon ALL DEPENDS ${_stage}/lanternfield.png)
else()
  add_custom_target(lf_icon)
endif()

# The launcher's side goes in with every install, and again with the demo so
# that `--component demo` alone still gives a folder that runs.
foreach(_component launcher demo)
  set(_only)
  if(_component STREQUAL "demo")
    set(_only EXCLUDE_FROM_ALL)
  endif()
  install(TARGETS lanternfield RUNTIME DESTINATION . COMPONENT ${_component} ${_only})
  install(FILES ${_stage}/VERSION DESTINATION ${LANTERN_INSTALL_GAME_DIR} COMPONENT ${_component} ${_only})
  if(LANTERN_INSTALL_PORTABLE)
    install(FILES ${_stage}/portable.txt DESTINATION ${LANTERN_INSTALL_GAME_DIR} COMPONENT ${_component} ${_only})
  endif()
  if(NOT _desktop)
    continue()
  endif()
  install(FILES ${_stage}/lanternfield.png DESTINATION . COMPONENT ${_component} ${_only})
  install(PROGRAMS tools/add-to-menu DESTINATION . COMPONENT ${_component} ${_only})
  # The folder's own desktop entry names the folder it was installed into.
  # A relative --prefix is taken from the folder the install was started in.
  install(CODE "get_filename_component(_folder \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE BASE_DIR \"\$ENV{PWD}\")
                execute_process(COMMAND sh \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/add-to-menu\" --entry-only \"\${_folder}\"
                  RESULT_VARIABLE _failed)
                if(_failed)
                  message(FATAL_ERROR \"the desktop entry could not be written\")
                endif()" COMPONENT ${_component} ${_only})
endforeach()
install(TARGETS standin_marble standin_preparer standin_importer
  RUNTIME DESTINATION ${LANTERN_INSTALL_GAME_DIR} COMPONENT demo EXCLUDE_FROM_ALL)
