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

# FFmpeg on first use: lumeno.dll links the LGPL FFmpeg DLLs through
# delay-import libraries, so that it loads with only system DLLs and binds
# FFmpeg when StartStreaming first needs it, while the DLL directory points
# at lumeno.dll's own folder. A host then needs nothing on PATH when the
# FFmpeg DLLs sit beside lumeno.dll. The .def files come from the prefix,
# or from each DLL's export table when the prefix has none.
# LUMENO_FIRST_USE_LIBRARIES names the DLLs (':'-separated) for
# StartStreaming, which loads them all before the run starts.
if(LUMENO_WINDOWS_DEPS AND TARGET PkgConfig::FFMPEG)
  find_program(LUMENO_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
  find_program(LUMENO_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
  set(first_use_dir ${CMAKE_BINARY_DIR}/first_use)
  file(MAKE_DIRECTORY ${first_use_dir})
  set(first_use_libs)
  set(first_use_dlls)
  foreach(import_lib ${FFMPEG_LINK_LIBRARIES})
    if(NOT import_lib MATCHES "\\.dll\\.a$")
      list(APPEND first_use_libs ${import_lib})
      continue()
    endif()
    execute_process(COMMAND ${LUMENO_DLLTOOL} --identify ${import_lib}
      OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed OR dll STREQUAL "")
      message(FATAL_ERROR "No DLL name in ${import_lib}")
    endif()
    string(REGEX REPLACE "\\.dll$" "" dll_base ${dll})
    set(def ${LUMENO_WINDOWS_DEPS}/lib/${dll_base}.def)
    if(NOT EXISTS ${def})
      execute_process(COMMAND ${LUMENO_OBJDUMP} -p ${LUMENO_WINDOWS_DEPS}/bin/${dll}
        OUTPUT_VARIABLE table RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "No export table read from ${LUMENO_WINDOWS_DEPS}/bin/${dll}")
      endif()
      string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_@]*" entries "${table}")
      set(def ${first_use_dir}/${dll_base}.def)
      set(text "EXPORTS\n")
      foreach(entry ${entries})
        string(REGEX REPLACE ".*\\] " "" name "${entry}")
        string(APPEND text "    ${name}\n")
      endforeach()
      file(WRITE ${def} "${text}")
    else()
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
    endif()
    set(delay_lib ${first_use_dir}/lib${dll_base}.delay.a)
    execute_process(COMMAND ${LUMENO_DLLTOOL} --input-def ${def} --output-delaylib ${delay_lib} --dllname ${dll}
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dlltool made no delay-import library for ${dll}")
    endif()
    list(APPEND first_use_libs ${delay_lib})
    list(APPEND first_use_dlls ${dll})
  endforeach()
  # Only lumeno.dll binds on first use; lumeno.exe and the test programs
  # import FFmpeg the ordinary way (the loader refuses to start them without
  # it). The condition is evaluated for the target being linked.
  get_target_property(import_libs PkgConfig::FFMPEG INTERFACE_LINK_LIBRARIES)
  set_property(TARGET PkgConfig::FFMPEG PROPERTY INTERFACE_LINK_LIBRARIES
    "$<IF:$<STREQUAL:$<TARGET_PROPERTY:NAME>,lumeno>,${first_use_libs},${import_libs}>")
  set(LUMENO_FIRST_USE_DLLS ${first_use_dlls})
  # For tools/windows/package, which ships them.
  list(JOIN first_use_dlls "\n" first_use_lines)
  file(WRITE ${first_use_dir}/dlls.txt "${first_use_lines}\n")
  list(JOIN first_use_dlls ":" first_use_names)
  add_compile_definitions("LUMENO_FIRST_USE_LIBRARIES=\"${first_use_names}\"")
endif()
