# The fuzz targets, fuzz/<target>.cpp, and the project libraries each one
# links. Read by fuzz/CMakeLists.txt (the libFuzzer builds) and by
# tests/fuzz_replay (their saved inputs replayed in the normal suites).
set(LUMENO_FUZZ_TARGETS fuzz_options fuzz_elementary_stream)
set(LUMENO_FUZZ_LIBS_fuzz_options lumeno_options lumeno_base)
set(LUMENO_FUZZ_LIBS_fuzz_elementary_stream lumeno_output lumeno_platform)
# What every target needs from the system: one sibling per system.
if(WIN32)
  set(LUMENO_FUZZ_SUPPORT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/quiet_output_win32.cpp)
else()
  set(LUMENO_FUZZ_SUPPORT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/quiet_output_posix.cpp)
endif()
