# add_vector_paths(TARGET [UP_TO BASELINE|PLAIN] SSE2 FILES... AVX2 FILES...): the vector kernels of a
# plug-in, added as frame/vector_lanes.h states the rule: on x86 the SSE2 files, and the AVX2
# files compiled for AVX2, FMA and BMI2 (chosen at run time); elsewhere, and with
# MODULES_PLAIN_ONLY, none. UP_TO holds a build of the plug-in to fewer paths (BASELINE: SSE2 alone), for the tests and
# benchmarks. The plug-in learns what it has from MODULES_PATH_SSE2 and MODULES_PATH_AVX2.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  set(MODULES_X86 ON)
else()
  set(MODULES_X86 OFF)
endif()

function(add_vector_paths target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "UP_TO" "SSE2;AVX2")
  if(MODULES_PLAIN_ONLY OR NOT MODULES_X86 OR arg_UP_TO STREQUAL "PLAIN")
    return()
  endif()
  target_sources(${target} PRIVATE ${arg_SSE2})
  target_compile_definitions(${target} PRIVATE MODULES_PATH_SSE2)
  if(arg_UP_TO STREQUAL "BASELINE")
    return()
  endif()
  target_sources(${target} PRIVATE ${arg_AVX2})
  set_source_files_properties(${arg_AVX2} TARGET_DIRECTORY ${target}
    PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma;-mbmi2")
  target_compile_definitions(${target} PRIVATE MODULES_PATH_AVX2)
endfunction()
