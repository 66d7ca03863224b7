include(GoogleTest)

# lumora_test_suite(<name> DIR <dir> LIBS <libs...> [MAIN <file>]
#                   [ENVIRONMENT <VAR=value...>] [LABELS <labels...>] [PROPERTIES <ctest properties...>])
# Builds every <dir>/*_test.cpp into one GoogleTest program and registers its
# cases with CTest one by one. MAIN replaces gtest_main, e.g. with one that
# creates a QApplication first.
function(lumora_test_suite name)
  cmake_parse_arguments(ARG "" "DIR;MAIN" "LIBS;ENVIRONMENT;LABELS;PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${ARG_MAIN})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT ARG_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${ARG_DIR})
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
