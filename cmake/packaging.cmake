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

# Texts for the install folder, written as they are (no variable expansion in
# others' texts) and only when changed, so an install copies nothing for nothing.
function(_lantern_write_text path text)
  if(WIN32)
    # Notepad's line ends.
    string(REPLACE "\r" "" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  if(EXISTS "${path}")
    file(READ "${path}" _old)
    if(_old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()
# Third-party notices: the licence text of everything linked into the
# launcher, one file in every install. The pinned sources' texts are the ones
# tools/bootstrap keeps in the dependency cache; the others come from the
# header compiled in (stb) or from the Debian packages the build takes the
# library or font from. A text that cannot be found leaves a line saying so,
# which the archive checks refuse.
set(_notices_text "Third-party software in Lanternfield ${PROJECT_VERSION}\n\n"
  "Lanternfield contains the following software of others, each under its own\n"
  "licence, whose text follows its name.\n")
string(JOIN "" _notices_text ${_notices_text})
set(_notices_inputs)
function(_lantern_notice title)  # ARGN: folders or files; the first that exists holds the text
  set(_text)
  foreach(_candidate ${ARGN})
    if(IS_DIRECTORY "${_candidate}")
      file(GLOB _files LIST_DIRECTORIES false "${_candidate}/*")
      list(SORT _files)
    elseif(EXISTS "${_candidate}")
      set(_files "${_candidate}")
    else()
      continue()
    endif()
    foreach(_file ${_files})
      file(READ "${_file}" _part)
      string(APPEND _text "${_part}\n")
      list(APPEND _notices_inputs "${_file}")
    endforeach()
    if(IS_DIRECTORY "${_candidate}" AND EXISTS "${_candidate}/.version")
      file(STRINGS "${_candidate}/.version" _version LIMIT_COUNT 1)
      string(REGEX REPLACE "[+~-].*" "" _version "${_version}")
      string(APPEND title " ${_version}")
    endif()
    break()
  endforeach()
  if("${_text}" STREQUAL "")
    message(WARNING "Third-party notices: no licence text found for ${title} (looked in: ${ARGN}); "
      "run tools/bootstrap to fill LANTERN_DEPS_DIR's licenses folder")
    set(_text "(licence text not found at build time)\n")
  endif()
  string(REGEX REPLACE "\n+$" "\n" _text "${_text}")
  string(REPEAT "=" 78 _rule)
  set(_notices_text "${_notices_text}\n${_rule}\n${title}\n${_rule}\n\n${_text}" PARENT_SCOPE)
  set(_notices_inputs "${_notices_inputs}" PARENT_SCOPE)
endfunction()

set(_pinned "${LANTERN_DEPS_DIR}/licenses")
_lantern_notice("SDL (Simple DirectMedia Layer)" "${_pinned}/libsdl3"
  /usr/share/doc/libsdl3-dev/copyright /usr/share/doc/libsdl3-0/copyright)
_lantern_notice("Dear ImGui" "${_pinned}/imgui" /usr/share/doc/libimgui-dev/copyright)
_lantern_notice("rcheevos" "${_pinned}/rcheevos" /usr/share/doc/librcheevos-dev/copyright)
# stb's licence closes each of its headers.
file(READ "${STB_INCLUDE_DIR}/stb_image_write.h" _stb)
string(FIND "${_stb}" "This software is available under 2 licenses" _at)
if(_at GREATER -1)
  string(SUBSTRING "${_stb}" ${_at} -1 _stb)
  string(REGEX REPLACE "\\*/[ \t\r\n]*$" "" _stb "${_stb}")
  _lantern_write_text(${_stage}/notices/stb.txt "${_stb}")
endif()
_lantern_notice("stb_image and stb_image_write" ${_stage}/notices/stb.txt)
list(APPEND _notices_inputs "${STB_INCLUDE_DIR}/stb_image_write.h")
get_filename_component(_inter_dir "${INTER_REGULAR}" DIRECTORY)
_lantern_notice("Inter typeface" /usr/share/doc/fonts-inter/copyright "${_inter_dir}/LICENSE.txt")
if(MINGW)
  _lantern_notice("mingw-w64 run-time and winpthreads" /usr/share/doc/mingw-w64-x86-64-dev/copyright
    /usr/share/doc/mingw-w64-common/copyright)
  _lantern_notice("GCC run-time libraries (libstdc++, libgcc), under the GCC Runtime Library Exception"
    /usr/share/doc/gcc-mingw-w64-base/copyright)
else()
  _lantern_notice("libsodium" /usr/share/doc/libsodium-dev/copyright /usr/share/doc/libsodium23/copyright)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    string(REGEX MATCH "^[0-9]+" _gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
    _lantern_notice("GCC run-time libraries (libstdc++, libgcc), under the GCC Runtime Library Exception"
      /usr/share/doc/gcc-${_gcc_major}-base/copyright)
  endif()
endif()
set(_notices_name THIRD-PARTY-NOTICES.txt)
_lantern_write_text(${_stage}/${_notices_name} "${_notices_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_notices_inputs})

# A short text for players on Windows, where no desktop entry or README
# comes with the folder.
if(WIN32)
  set(_players "Lanternfield @PROJECT_VERSION@
==================

Lanternfield prepares and starts Marble Wars from your own Saturn discs.

Copy the files of this folder into the game's folder, beside marble.exe,
preparar-juego.exe and import-saves.exe (or into the folder above the game's
when the game lies in a \"data\" folder), and start lanternfield.exe. It finds
your disc images (a .cue with its .bin tracks, or an .iso) in a \"roms\" or
\"discos\" folder beside it, or where you choose or drop one on its window,
checks them and prepares them once.

Your settings, saves and logs are kept in %APPDATA%\\Lanternfield. To keep
them in this folder instead (for a USB drive), put an empty file named
portable.txt beside lanternfield.exe (beside marble.exe when the game lies
in \"data\"); they then go into the \"user\" folder there.
Do not use it inside Program Files, which you cannot write to.

A shortcut to \"lanternfield.exe --play\" starts the game with your settings
without opening the launcher's window.

THIRD-PARTY-NOTICES.txt lists the software of others inside Lanternfield.
")
  string(CONFIGURE "${_players}" _players @ONLY)
  _lantern_write_text(${_stage}/README.txt "${_players}")
endif()

# The icon and the desktop entry belong to the freedesktop world (the Windows
# program carries its icon as a resource).
set(_desktop OFF)
if(UNIX AND NOT APPLE AND NOT CMAKE_CROSSCOMPILING)
  set(_desktop ON)
  add_custom_command(OUTPUT ${_stage}/lanternfield.png
    COMMAND ${LANTERN_DRAW_ICON} ${_stage}/lanternfield.png 256
    DEPENDS ${LANTERN_DRAW_ICON}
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
  install(FILES ${_stage}/${_notices_name} DESTINATION . COMPONENT ${_component} ${_only})
  if(WIN32)
    install(FILES ${_stage}/README.txt DESTINATION . COMPONENT ${_component} ${_only})
  endif()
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
