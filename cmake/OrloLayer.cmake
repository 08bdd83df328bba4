# The target sees the current source folder's headers as "<folder>/<File>.h"
# through an include root that holds a single link to it.
function(orlo_include_folder_as name folder)
  set(include_root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${include_root})
  if(NOT EXISTS ${include_root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${include_root})
  else()
    target_include_directories(${name} PUBLIC ${include_root})
  endif()
endfunction()

# Each layer is one library whose sources are every .cpp/.h below its folder.
# A layer sees its own headers and those of the layers it links, as
# "<Folder>/<Subfolder>/<File>.h" where <Folder> is the layer's folder under
# Sources/. Its include root holds a single link to that folder, so a lower
# layer cannot include a higher one.
function(orlo_add_layer name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  orlo_include_folder_as(${name} ${folder})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()
