# Reads a DLL's export and import tables with the host's objdump; run on the
# build machine by CTest, not under Wine. The Windows build registers it for
# lumeno.dll (src/interface) and VEXO.dll and its variant (softvexo).
#
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<dll> -DEXPECTED=<name;name...>
#         [-DFORBIDDEN_IMPORTS=<dll;dll...>] -P check_exports.cmake
#
# Fails unless the export table names exactly EXPECTED (undecorated, in any
# order; an empty EXPECTED means no export at all), or when the DLL imports
# one of FORBIDDEN_IMPORTS at load time (compared ignoring case; delay-loaded
# DLLs are not in the import table).
cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP LIBRARY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_exports.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "${LIBRARY} does not exist")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}"
  OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed (${status}): ${errors}")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REGEX REPLACE "\r?\n" ";" lines "${dump}")

# The names follow "[Ordinal/Name Pointer] Table" as "\t[   0] Name", up to
# the next blank line; the imports are the "DLL Name: x.dll" lines.
set(exports)
set(imports)
set(in_names FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    string(STRIP "${CMAKE_MATCH_1}" name)
    list(APPEND exports "${name}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    string(STRIP "${CMAKE_MATCH_1}" name)
    string(TOLOWER "${name}" name)
    list(APPEND imports "${name}")
  endif()
endforeach()

list(SORT exports)
set(expected ${EXPECTED})
list(SORT expected)
message(STATUS "${LIBRARY}")
message(STATUS "  exports: ${exports}")
message(STATUS "  imports: ${imports}")
if(NOT "${exports}" STREQUAL "${expected}")
  message(FATAL_ERROR "exports are [${exports}], expected exactly [${expected}]")
endif()
foreach(forbidden IN LISTS FORBIDDEN_IMPORTS)
  string(TOLOWER "${forbidden}" forbidden)
  if(forbidden IN_LIST imports)
    message(FATAL_ERROR "imports ${forbidden} at load time, which it must not")
  endif()
endforeach()
