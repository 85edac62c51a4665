# find_module_plugins(TARGET): lets the program TARGET find this build's plug-ins through
# tests/plugin_paths.h. A Windows build looks for them relative to the program's own folder
# (tests/plugin_directory_windows.cpp), so that it runs wherever the build tree is seen from.
function(find_module_plugins target)
  if(WIN32)
    file(RELATIVE_PATH plugin_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${MODULES_PLUGIN_DIR})
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/plugin_directory_windows.cpp)
  else()
    set(plugin_dir ${MODULES_PLUGIN_DIR})
  endif()
  target_compile_definitions(${target} PRIVATE
    MODULES_PLUGIN_DIR="${plugin_dir}/"
    MODULES_PLUGIN_SUFFIX="${CMAKE_SHARED_MODULE_SUFFIX}")
endfunction()
