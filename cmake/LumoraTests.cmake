include(GoogleTest)

# lumora_test_suite(<name> SOURCES <files...> LIBS <libs...> [MAIN <file>]
#                   [ENVIRONMENT <VAR=value...>] [LABELS <labels...>] [PROPERTIES <ctest properties...>])
# Builds the files into one GoogleTest program and registers its cases with
# CTest one by one. MAIN replaces gtest_main, e.g. with one that creates a
# QApplication first. Tests reach their helpers as "tests/...".
function(lumora_test_suite name)
  cmake_parse_arguments(ARG "" "MAIN" "SOURCES;LIBS;ENVIRONMENT;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_MAIN})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT ARG_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  lumora_test_includes(${name})
  # An empty value would swallow the next property's name, so add only what is given.
  set(properties ${ARG_PROPERTIES})
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
