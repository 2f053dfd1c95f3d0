# lantern_discover_tests(TARGET [discovery options...] PROPERTIES name value ...)
#
# gtest_discover_tests with test properties that survive discovery whatever
# their values. CMake 3.25 hands PROPERTIES to the discovered tests as one
# flat list, so a list value ("LABELS wine;window") splits into the wrong
# pairs and every property after it is silently lost: the labels' second
# half, TIMEOUT, RUN_SERIAL, FIXTURES_REQUIRED. Here the properties are set
# by a script of our own that ctest reads after the discovery's, on the names
# the discovery lists, each value quoted whole.
function(lantern_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  set(cases ${target}_cases)
  gtest_discover_tests(${target} ${arg_UNPARSED_ARGUMENTS} TEST_LIST ${cases})
  set(values "")
  foreach(value IN LISTS arg_PROPERTIES)
    string(APPEND values " [==[${value}]==]")
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${script} "if(${cases})\n  set_tests_properties(\${${cases}} PROPERTIES${values})\nendif()\n")
  # After the discovery's own include file, which defines the list of names.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
