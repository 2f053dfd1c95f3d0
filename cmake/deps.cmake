# Third-party libraries: the system's first, then the sources tools/bootstrap
# put into its cache (LANTERN_DEPS_DIR).

set(LANTERN_DEPS_DIR "$ENV{LANTERN_DEPS_DIR}" CACHE PATH "Folder prepared by tools/bootstrap")
if(LANTERN_DEPS_DIR)
  list(PREPEND CMAKE_PREFIX_PATH "${LANTERN_DEPS_DIR}/sdl3")
  # GoogleTest is in the cache only for the Windows cross build.
  if(EXISTS "${LANTERN_DEPS_DIR}/googletest")
    list(PREPEND CMAKE_PREFIX_PATH "${LANTERN_DEPS_DIR}/googletest")
  endif()
endif()

find_package(Threads REQUIRED)
# The build machine's pkg-config knows only the build machine's libraries.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig)
endif()

# SDL3
find_package(SDL3 3.2 CONFIG REQUIRED COMPONENTS SDL3)

# Dear ImGui with the SDL3 platform and SDL_Renderer3 back ends.
set(_imgui_dir "")
if(PkgConfig_FOUND)
  pkg_check_modules(IMGUI_SYS QUIET IMPORTED_TARGET "imgui>=1.92")
endif()
if(LANTERN_DEPS_DIR AND EXISTS "${LANTERN_DEPS_DIR}/imgui/imgui.cpp")
  set(_imgui_dir "${LANTERN_DEPS_DIR}/imgui")
endif()
if(_imgui_dir)
  add_library(imgui STATIC
    ${_imgui_dir}/imgui.cpp ${_imgui_dir}/imgui_draw.cpp ${_imgui_dir}/imgui_tables.cpp
    ${_imgui_dir}/imgui_widgets.cpp
    ${_imgui_dir}/backends/imgui_impl_sdl3.cpp ${_imgui_dir}/backends/imgui_impl_sdlrenderer3.cpp)
  target_include_directories(imgui SYSTEM PUBLIC ${_imgui_dir} ${_imgui_dir}/backends)
  target_link_libraries(imgui PUBLIC SDL3::SDL3)
elseif(IMGUI_SYS_FOUND)
  add_library(imgui INTERFACE)
  target_link_libraries(imgui INTERFACE PkgConfig::IMGUI_SYS SDL3::SDL3)
else()
  message(FATAL_ERROR "Dear ImGui 1.92 not found: run tools/bootstrap and pass LANTERN_DEPS_DIR")
endif()

# rcheevos
if(LANTERN_DEPS_DIR AND EXISTS "${LANTERN_DEPS_DIR}/rcheevos/src/rc_client.c")
  set(_rc "${LANTERN_DEPS_DIR}/rcheevos")
  file(GLOB_RECURSE _rc_sources ${_rc}/src/*.c)
  list(FILTER _rc_sources EXCLUDE REGEX "rc_libretro|rc_client_raintegration")
  add_library(rcheevos STATIC ${_rc_sources})
  target_include_directories(rcheevos SYSTEM PUBLIC ${_rc}/include PRIVATE ${_rc}/src)
  target_compile_definitions(rcheevos PUBLIC RC_DISABLE_LUA)
  set_target_properties(rcheevos PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
else()
  if(PkgConfig_FOUND)
    pkg_check_modules(RCHEEVOS_SYS QUIET IMPORTED_TARGET rcheevos)
  endif()
  if(NOT RCHEEVOS_SYS_FOUND)
    message(FATAL_ERROR "rcheevos not found: run tools/bootstrap and pass LANTERN_DEPS_DIR")
  endif()
  add_library(rcheevos INTERFACE)
  target_link_libraries(rcheevos INTERFACE PkgConfig::RCHEEVOS_SYS)
endif()

# stb_image / stb_image_write (header-only, Debian's libstb-dev; the cross
# build has its own copy in the cache, away from the build machine's headers)
if(LANTERN_DEPS_DIR)
  find_path(STB_INCLUDE_DIR stb_image_write.h PATHS "${LANTERN_DEPS_DIR}/stb" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endif()
find_path(STB_INCLUDE_DIR stb_image_write.h PATH_SUFFIXES stb REQUIRED)
add_library(stb INTERFACE)
target_include_directories(stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})

# libcurl for the achievements service (Windows uses WinHTTP)
if(NOT WIN32)
  find_package(CURL REQUIRED)
endif()

# The Inter typeface, compiled in as two byte arrays.
find_file(INTER_REGULAR NAMES Inter-Regular.ttf Inter-Regular.otf
  PATHS /usr/share/fonts/truetype/inter /usr/share/fonts/opentype/inter REQUIRED NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH)
find_file(INTER_SEMIBOLD NAMES Inter-SemiBold.ttf Inter-SemiBold.otf
  PATHS /usr/share/fonts/truetype/inter /usr/share/fonts/opentype/inter REQUIRED NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH)
