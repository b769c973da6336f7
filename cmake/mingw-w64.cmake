# Cross-building for 64-bit Windows with MinGW-w64 (Debian's -posix compilers),
# running the test executables under Wine.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DLUMENO_WINDOWS_DEPS=<prefix from tools/windows/build-deps>
#
# The posix threading model is the one whose libstdc++ has std::thread and
# std::mutex; the -win32 compilers of GCC 12 have neither.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMENO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMENO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMENO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMENO_MINGW_TRIPLET}-windres)

# The dependency prefix (FFmpeg, x264, x265, GoogleTest built for Windows).
# Taken from the cache or, for the try-compile projects and the first run,
# from the environment.
if(NOT LUMENO_WINDOWS_DEPS AND DEFINED ENV{LUMENO_WINDOWS_DEPS})
  set(LUMENO_WINDOWS_DEPS "$ENV{LUMENO_WINDOWS_DEPS}")
endif()
set(LUMENO_WINDOWS_DEPS "${LUMENO_WINDOWS_DEPS}" CACHE PATH "Prefix of the Windows builds of the dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMENO_WINDOWS_DEPS)

# Without the prefix here, pkg_check_modules(IMPORTED_TARGET) finds the .pc
# files but resolves no library.
set(CMAKE_FIND_ROOT_PATH /usr/${LUMENO_MINGW_TRIPLET})
if(LUMENO_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${LUMENO_WINDOWS_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${LUMENO_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} "${LUMENO_WINDOWS_DEPS}/lib/pkgconfig")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Executables (the test programs) carry libstdc++, libgcc and winpthread
# inside: -static-libstdc++ with -Wl,-Bstatic -lwinpthread still leaves an
# import of libwinpthread-1.dll, which Wine would have to find on PATH.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
