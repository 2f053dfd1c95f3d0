# The launcher's own targets, each linking only the ones beneath it. Pure
# logic (settings files, disc check, launch arguments, command line) lives in
# lf_core, which needs no window, so tests exercise it without SDL video or
# Dear ImGui. lf_shell, the start-up without a window, sits above the game's
# pages because the game's description names them.

add_library(lf_platform STATIC
  # Each rule beside the system calls beneath it.
  platform/files.cpp
  platform/${LANTERN_PLATFORM_DIR}/files.cpp
  platform/file_lock.cpp
  platform/${LANTERN_SYSTEM_DIR}/file_lock.cpp
  platform/process.cpp
  platform/${LANTERN_PLATFORM_DIR}/process.cpp
  platform/${LANTERN_PLATFORM_DIR}/console.cpp
  platform/${LANTERN_PLATFORM_DIR}/environment.cpp
  platform/${LANTERN_PLATFORM_DIR}/file_tail.cpp
  platform/command_line.cpp
  platform/local_path.cpp
  platform/error_words.cpp
  platform/steam.cpp
  platform/${LANTERN_SYSTEM_DIR}/steam.cpp
  platform/desktop_entry.cpp
  platform/shortcuts.cpp
  platform/${LANTERN_PLATFORM_DIR}/shortcuts.cpp
)
if(LANTERN_SYSTEM_DIR STREQUAL "linux")
  # Linux's own calls beneath posix/, and its session bus.
  target_sources(lf_platform PRIVATE platform/linux/unix_calls.cpp platform/linux/session_bus.cpp)
endif()
target_include_directories(lf_platform PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(lf_platform PUBLIC LANTERN_EXE_SUFFIX="${LANTERN_EXE_SUFFIX}")
target_compile_options(lf_platform PRIVATE ${LANTERN_WARNINGS})
target_link_libraries(lf_platform PUBLIC SDL3::SDL3 Threads::Threads ${CMAKE_DL_LIBS})
if(WIN32)
  # Who holds a lock file: the Restart Manager's list of a file's users.
  target_link_libraries(lf_platform PRIVATE rstrtmgr)
  # Shell links for the Desktop and the Start menu.
  target_link_libraries(lf_platform PRIVATE ole32 shell32 uuid)
endif()

add_library(lf_core STATIC
  recomp/ini.cpp
  recomp/portable.cpp
  recomp/features.cpp
  recomp/bindings.cpp
  launcher/description.cpp
  launcher/disc_check.cpp
  launcher/game_process.cpp
  launcher/launch_args.cpp
  launcher/steam_shortcuts.cpp
  launcher/shortcuts.cpp
  port/binding_table.cpp
)
target_include_directories(lf_core PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(lf_core PRIVATE ${LANTERN_WARNINGS})
target_link_libraries(lf_core PUBLIC lf_platform SDL3::SDL3)
if(LANTERN_PLATFORM_DIR STREQUAL "dummy")
  return()  # nothing above the pure logic is built on the dummy system
endif()

# Inter, generated into the build tree from the system's font files, and the
# launcher's icon, drawn at build time. A cross build compiles these small
# tools for the build machine instead.
set(_fonts_cpp ${PROJECT_BINARY_DIR}/generated/fonts.cpp)
if(CMAKE_CROSSCOMPILING)
  find_program(LANTERN_HOST_CXX NAMES c++ g++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(_embed ${PROJECT_BINARY_DIR}/host/lf_embed)
  add_custom_command(OUTPUT ${_embed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/host
    COMMAND ${LANTERN_HOST_CXX} -std=c++20 -O1 -o ${_embed} ${PROJECT_SOURCE_DIR}/tools/embed.cpp
    DEPENDS tools/embed.cpp
    COMMENT "Building the embedding tool for the build machine")
  set(LANTERN_DRAW_ICON ${PROJECT_BINARY_DIR}/host/lf_draw_icon)
  add_custom_command(OUTPUT ${LANTERN_DRAW_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/host
    COMMAND ${LANTERN_HOST_CXX} -std=c++20 -O1 -isystem ${STB_INCLUDE_DIR} -o ${LANTERN_DRAW_ICON}
      ${PROJECT_SOURCE_DIR}/tools/draw_icon.cpp
    DEPENDS tools/draw_icon.cpp
    COMMENT "Building the icon painter for the build machine")
else()
  add_executable(lf_embed tools/embed.cpp)
  set(_embed lf_embed)
  add_executable(lf_draw_icon tools/draw_icon.cpp)
  target_compile_options(lf_draw_icon PRIVATE ${LANTERN_WARNINGS})
  target_link_libraries(lf_draw_icon PRIVATE stb)
  set(LANTERN_DRAW_ICON lf_draw_icon)
endif()
add_custom_command(OUTPUT ${_fonts_cpp}
  COMMAND ${_embed} ${_fonts_cpp} font_regular ${INTER_REGULAR} font_semibold ${INTER_SEMIBOLD}
  DEPENDS ${_embed} ${INTER_REGULAR} ${INTER_SEMIBOLD}
  COMMENT "Embedding the Inter typeface")

add_library(lf_ui STATIC
  ui/theme.cpp
  ui/animation.cpp
  ui/widgets.cpp
  ui/shapes.cpp
  ui/text_field.cpp
  ${_fonts_cpp}
)
target_include_directories(lf_ui PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(lf_ui PRIVATE ${LANTERN_WARNINGS})
target_link_libraries(lf_ui PUBLIC imgui)

# The game's own pages and the description that names them (and the
# achievements page).
add_library(lf_game STATIC
  game/setup_files.cpp
  game/setup_state.cpp
  game/marble_setup.cpp
  game/marble_saves.cpp
  game/description.cpp
)
target_compile_options(lf_game PRIVATE ${LANTERN_WARNINGS})
target_link_libraries(lf_game PUBLIC lf_core lf_ui lf_ra_page)

# Command line, folder layout, game targets and direct play: everything the
# program does before (or instead of) opening its window.
add_library(lf_shell STATIC
  app/start_options.cpp
  app/script.cpp
  app/folders.cpp
  app/targets.cpp
  app/direct_play.cpp
  app/steam_art.cpp
  app/steam_entry.cpp
)
target_compile_options(lf_shell PRIVATE ${LANTERN_WARNINGS})
target_link_libraries(lf_shell PUBLIC lf_game PRIVATE stb)

add_library(lf_app STATIC
  app/app.cpp
  app/frame.cpp
  app/backdrop.cpp
  app/play.cpp
  app/title_capture.cpp
  app/pages/rows.cpp
  app/pages/page_table.cpp
  app/pages/game_page.cpp
  app/pages/features_page.cpp
  app/pages/shortcut_buttons.cpp
  app/pages/controllers_page.cpp
  app/pages/shortcuts_card.cpp
  app/main_loop.cpp
  app/frame_hash.cpp
  app/feature_lists.cpp
  app/touch_scroll.cpp
  app/presser.cpp
  app/screenshot.cpp
  app/splash.cpp
  app/startup.cpp
  app/session.cpp
)
target_compile_options(lf_app PRIVATE ${LANTERN_WARNINGS})
# The sidebar and the app's metadata name the build's version.
target_compile_definitions(lf_app PRIVATE LANTERN_VERSION="${PROJECT_VERSION}")
target_link_libraries(lf_app PUBLIC lf_shell lf_ui stb)
# The window's icon where the program carries none of its own.
set(_window_icon ${PROJECT_BINARY_DIR}/generated/app/window_icon.h)
add_custom_command(OUTPUT ${_window_icon}
  COMMAND ${LANTERN_DRAW_ICON} ${_window_icon} 64
  DEPENDS ${LANTERN_DRAW_ICON}
  COMMENT "Drawing the window's icon")
target_sources(lf_app PRIVATE ${_window_icon})
target_include_directories(lf_app PRIVATE ${PROJECT_BINARY_DIR}/generated)

# A Windows GUI program: no console window of its own (it borrows its
# parent's when there is one).
add_executable(lanternfield WIN32 app/main.cpp)
if(MINGW)
  # SDL's entry for a wide-character build is wWinMain.
  target_link_options(lanternfield PRIVATE -municode)
endif()
target_compile_options(lanternfield PRIVATE ${LANTERN_WARNINGS})
target_link_libraries(lanternfield PRIVATE lf_app)
if(WIN32)
  # Icon, version details and application manifest, as Explorer and the
  # loader read them.
  set(_ico ${PROJECT_BINARY_DIR}/generated/win32/lanternfield.ico)
  add_custom_command(OUTPUT ${_ico}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated/win32
    COMMAND ${LANTERN_DRAW_ICON} ${_ico}
    DEPENDS ${LANTERN_DRAW_ICON}
    COMMENT "Drawing the program's icon")
  configure_file(platform/win32/lanternfield.manifest.in ${PROJECT_BINARY_DIR}/generated/win32/lanternfield.manifest @ONLY)
  configure_file(platform/win32/lanternfield.rc.in ${PROJECT_BINARY_DIR}/generated/win32/lanternfield.rc @ONLY)
  target_sources(lanternfield PRIVATE ${PROJECT_BINARY_DIR}/generated/win32/lanternfield.rc)
  set_source_files_properties(${PROJECT_BINARY_DIR}/generated/win32/lanternfield.rc PROPERTIES
    OBJECT_DEPENDS "${_ico};${PROJECT_BINARY_DIR}/generated/win32/lanternfield.manifest")
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
  # The C++ runtime linked in: resolving the shared one's symbols is most of
  # what the dynamic loader does at each start (a --play pays it before the
  # game even starts), and the archive then runs beside any system's libstdc++.
  target_link_options(lanternfield PRIVATE -static-libstdc++ -static-libgcc)
endif()

# Stand-ins for the outside programs, named as the launcher looks for them.
add_executable(standin_marble standins/marble.cpp)
set_target_properties(standin_marble PROPERTIES OUTPUT_NAME marble RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/standins)
target_compile_options(standin_marble PRIVATE ${LANTERN_WARNINGS})
target_include_directories(standin_marble PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(standin_marble PRIVATE stb)
add_executable(standin_preparer standins/preparar_juego.cpp)
set_target_properties(standin_preparer PROPERTIES OUTPUT_NAME preparar-juego RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/standins)
target_compile_options(standin_preparer PRIVATE ${LANTERN_WARNINGS})
target_include_directories(standin_preparer PRIVATE ${PROJECT_SOURCE_DIR})
add_executable(standin_importer standins/import_saves.cpp)
set_target_properties(standin_importer PROPERTIES OUTPUT_NAME import-saves RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/standins)
target_compile_options(standin_importer PRIVATE ${LANTERN_WARNINGS})
target_include_directories(standin_importer PRIVATE ${PROJECT_SOURCE_DIR})

# The achievements storage and network layer: protected account file, request
# worker and the HTTPS exchange.
add_library(lf_ra STATIC
  platform/${LANTERN_SYSTEM_DIR}/protected_store.cpp
  platform/protected_store.cpp
  platform/${LANTERN_PLATFORM_DIR}/https.cpp
  port/ra/files.cpp
  port/ra/endpoint.cpp
  port/ra/request_worker.cpp
  port/ra/exchange.cpp
  port/ra/json_nesting.cpp
)
target_compile_options(lf_ra PRIVATE ${LANTERN_WARNINGS})
target_compile_definitions(lf_ra PRIVATE LANTERN_VERSION="${PROJECT_VERSION}")
target_link_libraries(lf_ra PUBLIC lf_core rcheevos)
if(WIN32)
  target_link_libraries(lf_ra PRIVATE crypt32 winhttp)
else()
  # libcurl and libsecret (with GIO and GLib) are opened when first needed,
  # so only their headers take part in the build. libsodium is linked in
  # whole when its static library is there: loading it as a shared library
  # costs every start, --play included, about half a millisecond, and a
  # handheld's system need not have it.
  target_sources(lf_ra PRIVATE
    platform/posix/dyn_library.cpp platform/posix/curl_dyn.cpp platform/linux/secret_dyn.cpp)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(LIBSECRET REQUIRED libsecret-1)
  target_include_directories(lf_ra SYSTEM PRIVATE ${CURL_INCLUDE_DIRS} ${LIBSECRET_INCLUDE_DIRS})
  find_library(LANTERN_SODIUM_STATIC NAMES libsodium.a HINTS ${SODIUM_LIBRARY_DIRS})
  if(LANTERN_SODIUM_STATIC)
    target_include_directories(lf_ra SYSTEM PRIVATE ${SODIUM_INCLUDE_DIRS})
    target_link_libraries(lf_ra PRIVATE ${LANTERN_SODIUM_STATIC} ${CMAKE_DL_LIBS})
  else()
    target_link_libraries(lf_ra PRIVATE PkgConfig::SODIUM ${CMAKE_DL_LIBS})
  endif()
  # Every imported function of a program using this library is resolved at
  # start. A first call resolved lazily saves all vector registers on the
  # calling thread's stack; on the request thread they still hold pieces of
  # the login answer (with the token) when its last calls run, and that stack
  # outlives the thread uncleared.
  target_link_options(lf_ra INTERFACE LINKER:-z,now)
endif()

# The achievements login client and page.
add_library(lf_ra_page STATIC
  port/ra/client.cpp
  port/ra/ra_launcher.cpp
)
target_compile_options(lf_ra_page PRIVATE ${LANTERN_WARNINGS})
target_link_libraries(lf_ra_page PUBLIC lf_ra lf_ui rcheevos PRIVATE stb)
