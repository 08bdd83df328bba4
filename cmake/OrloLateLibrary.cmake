# A library of the program's own that the program loads (LateLibrary) rather
# than links: lib<name>.so built beside the program and installed to lib/orlo,
# made of the .cpp/.h files of its folder, which it sees as "<name>/<File>.h",
# with the headers (not the archives) of the layers it uses. A program that
# links it (tests, benchmarks) keeps it though it names none of its symbols:
# the library installs itself as it loads.
function(orlo_add_late_library name)
  cmake_parse_arguments(ARG "" "" "LAYERS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} SHARED ${sources})
  set_target_properties(${name} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/Sources/Orlo)
  orlo_include_folder_as(${name} ${name})
  foreach(layer ${ARG_LAYERS})
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${layer},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_link_options(${name} INTERFACE LINKER:--no-as-needed)
  install(TARGETS ${name} LIBRARY DESTINATION lib/orlo)
endfunction()

# A program that loads one of the project's libraries (LateLibrary) is not
# linked to it, but links and exports every symbol of the layers the library
# uses: a linker script and a dynamic list for each library it loads.
function(orlo_export_for_library target library)
  set(imports ${CMAKE_CURRENT_BINARY_DIR}/${target}-${library}-imports)
  add_custom_command(
    OUTPUT ${imports}.ld ${imports}.list
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${library}>
            -DSCRIPT=${imports}.ld -DLIST=${imports}.list -P ${PROJECT_SOURCE_DIR}/cmake/LibraryImports.cmake
    DEPENDS ${library} ${PROJECT_SOURCE_DIR}/cmake/LibraryImports.cmake
    COMMENT "Listing what ${library} uses of ${target}")
  add_custom_target(${target}_${library}_imports DEPENDS ${imports}.ld ${imports}.list)
  add_dependencies(${target} ${target}_${library}_imports)
  target_link_options(${target} PRIVATE ${imports}.ld LINKER:--dynamic-list=${imports}.list)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${imports}.ld ${imports}.list)
endfunction()
