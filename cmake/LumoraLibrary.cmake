# lumora_library(<name> SOURCES <files...> [PUBLIC <targets...>] [PRIVATE <targets...>])
# lumora_library(<name> HEADERS <files...> [PUBLIC <targets...>]) for one of headers alone.
# One folder, one static library (a folder may hold two, each with its own
# headers). Its headers are reached as "<folder path>/<file>.h" only through
# an include root of its own that holds links to its own headers and nothing
# else, so a library that includes a header of one it does not link (a
# backend in a subfolder included from the folder above, say) fails to
# compile instead of working by accident.
function(lumora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;PUBLIC;PRIVATE" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(file ${ARG_SOURCES} ${ARG_HEADERS})
    if(file MATCHES "\\.h$")
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${file} ${root}/${folder}/${file} SYMBOLIC)
    endif()
  endforeach()
  if(ARG_HEADERS)
    add_library(${name} INTERFACE ${ARG_HEADERS})
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(ARG_SOURCES MATCHES "\\.h(;|$)")
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# The include root of the tests' own helpers ("tests/support/...").
function(lumora_test_includes target)
  set(root ${PROJECT_BINARY_DIR}/include/tests)
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/tests ${root}/tests SYMBOLIC)
  target_include_directories(${target} PRIVATE ${root})
endfunction()
