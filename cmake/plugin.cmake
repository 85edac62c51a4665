# add_module_plugin(NAME SOURCES...): a plug-in library NAME.so (NAME.dll on Windows) in
# ${MODULES_PLUGIN_DIR}, linking the whole frame archive and exporting only the two entries.
function(add_module_plugin name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${MODULES_PLUGIN_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${MODULES_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # The exports live in the frame archive, which nothing in the plug-in references: keep it whole.
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,frame>")
  if(WIN32)
    # The runtime is linked statically by the toolchain (cmake/mingw-i686.cmake).
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/frame/exports.def)
  else()
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/frame/exports.map)
    if(NOT MODULES_SANITIZE)
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/frame/exports.map)
  endif()
endfunction()
