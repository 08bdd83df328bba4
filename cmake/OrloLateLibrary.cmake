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
