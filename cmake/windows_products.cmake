# What the Windows products share (included by the top-level CMakeLists.txt
# in the MinGW build).
#
# lumeno.dll and VEXO.dll carry libgcc, libstdc++ and winpthread inside, as
# the executables do (the toolchain file links those with -static), so that
# they import only system DLLs and the FFmpeg DLLs. -static leaves the FFmpeg
# import libraries alone: pkg-config hands them over by their full paths.
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -static")

# The FFmpeg, x264 and x265 DLLs of the dependency prefix are copied beside
# the products, so that lumeno.exe, the example host and the tests run from
# bin/ (Windows finds a DLL's imports in the executable's folder).
if(LUMENO_WINDOWS_DEPS)
  file(GLOB lumeno_windows_runtime_dlls CONFIGURE_DEPENDS ${LUMENO_WINDOWS_DEPS}/bin/*.dll)
  add_custom_target(lumeno_windows_runtime ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${lumeno_windows_runtime_dlls} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    COMMENT "Copying the dependency DLLs into bin/"
    VERBATIM)
endif()

# The runtime DLLs that the products must not import (the exports tests
# check it).
set(LUMENO_WINDOWS_RUNTIME_IMPORTS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)

# lumeno_add_exports_test(<test> <target> [EXPORTS names...] [NO_RUNTIME]):
# reads <target>'s export table with the host's objdump (not under Wine) and
# fails unless it holds exactly the names given; with NO_RUNTIME, also when
# the DLL imports one of the runtime DLLs above.
function(lumeno_add_exports_test test target)
  cmake_parse_arguments(E "NO_RUNTIME" "" "EXPORTS" ${ARGN})
  if(NOT LUMENO_BUILD_TESTS)
    return()
  endif()
  find_program(LUMENO_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
  set(forbidden)
  if(E_NO_RUNTIME)
    set(forbidden ${LUMENO_WINDOWS_RUNTIME_IMPORTS})
  endif()
  add_test(NAME ${test}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${LUMENO_OBJDUMP} -DLIBRARY=$<TARGET_FILE:${target}>
            "-DEXPECTED=${E_EXPORTS}" "-DFORBIDDEN_IMPORTS=${forbidden}"
            -P ${PROJECT_SOURCE_DIR}/tests/windows/check_exports.cmake)
endfunction()
