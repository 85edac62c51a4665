# cmake -DOBJDUMP=... -DDLL=... -P dll_surface.cmake: checks what a Windows plug-in shows the
# loader. It must be a 32-bit x86 DLL exporting exactly the two entries by their plain C names
# (no leading underscore, no @-suffix of another calling convention), and import nothing but
# Windows' own DLLs: a host machine has no compiler runtime DLLs beside the plug-in.
cmake_minimum_required(VERSION 3.24)

set(expected_exports getModuleProperties makeModule)
set(system_dlls kernel32.dll msvcrt.dll)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump ERROR_VARIABLE error
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${error}")
endif()

set(faults)
if(NOT dump MATCHES "file format pei-i386" OR NOT dump MATCHES "Magic[\t ]+010b[\t ]+\\(PE32\\)")
  list(APPEND faults "not a PE32 image for i386")
endif()
if(NOT dump MATCHES "\n[\t ]+DLL\n")
  list(APPEND faults "not marked as a DLL")
endif()

# Export names follow the "[Ordinal/Name Pointer] Table" heading, one "[   n] name" a line.
set(exports)
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at GREATER -1)
  string(SUBSTRING "${dump}" ${at} -1 tail)
  string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]*" lines "${tail}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" name "${line}")
    list(APPEND exports "${name}")
  endforeach()
endif()
list(SORT exports)
if(NOT exports STREQUAL expected_exports)
  list(APPEND faults "exports [${exports}] instead of [${expected_exports}]")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]*" imports "${dump}")
set(import_names)
set(foreign)
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${line}")
  list(APPEND import_names "${dll}")
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST system_dlls)
    list(APPEND foreign "${dll}")
  endif()
endforeach()
if(foreign)
  list(JOIN foreign ", " foreign_text)
  list(APPEND faults "imports DLLs that Windows does not bring: ${foreign_text}")
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
list(JOIN exports ", " export_text)
list(JOIN import_names ", " import_text)
message(STATUS "${DLL}: exports ${export_text}; imports ${import_text}")
