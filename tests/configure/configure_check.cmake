# cmake -DROW=<row> -DSOURCE_DIR=<project> -DWORK_DIR=<scratch folder>
#       -DC_COMPILER=<cc> -P configure_check.cmake
# Writes a small project that declares its parts through the project's
# cmake/build_parts.cmake as the row says, configures it, and fails unless
# the configure succeeds or fails as the row expects, with the row's message.

# Each row: what the project's CMakeLists.txt does after including
# build_parts.cmake, whether the configure succeeds, and a pattern that its
# output must match (and, for a success, one that it must not).
set(body_LibraryWithAllItsSources "lumeno_add_library(parts SOURCES present.c)")
set(succeeds_LibraryWithAllItsSources TRUE)
set(expect_LibraryWithAllItsSources "Generating done")

set(body_LibraryWithAMissingSource "lumeno_add_library(parts SOURCES present.c gone.c)")
set(succeeds_LibraryWithAMissingSource FALSE)
set(expect_LibraryWithAMissingSource "library parts: source [^ ]*/project/gone\\.c does not exist")

set(body_LibraryWithoutSources "lumeno_add_library(parts SOURCES)")
set(succeeds_LibraryWithoutSources FALSE)
set(expect_LibraryWithoutSources "library parts: no sources given")

set(body_PartThatNeedsAMissingTarget
  "lumeno_add_library(parts SOURCES present.c)\nlumeno_require_targets(\"benchmark mux\" parts lumeno_elsewhere)")
set(succeeds_PartThatNeedsAMissingTarget FALSE)
set(expect_PartThatNeedsAMissingTarget
  "benchmark mux needs the targets lumeno_elsewhere, which the build does not define")

set(body_TestFolderThatDeclaresNoSystem "lumeno_add_test_folders(\${CMAKE_CURRENT_SOURCE_DIR}/undeclared)")
set(succeeds_TestFolderThatDeclaresNoSystem FALSE)
set(expect_TestFolderThatDeclaresNoSystem "/undeclared/CMakeLists.txt does not say which systems run it")

# The Windows folder ends at its declaration in the Linux build: its own
# commands, which would print its name, never run.
set(body_TestFoldersOfEachSystem
  "lumeno_add_test_folders(\${CMAKE_CURRENT_SOURCE_DIR}/linux \${CMAKE_CURRENT_SOURCE_DIR}/windows \${CMAKE_CURRENT_SOURCE_DIR}/both)")
set(succeeds_TestFoldersOfEachSystem TRUE)
set(expect_TestFoldersOfEachSystem "folder linux ran.*folder both ran")
set(reject_TestFoldersOfEachSystem "folder windows ran")

if(NOT DEFINED body_${ROW})
  message(FATAL_ERROR "configure_check.cmake: no row ${ROW}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
set(project ${WORK_DIR}/project)
file(WRITE ${project}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\n"
  "project(BuildPartsCheck LANGUAGES C)\n"
  "include(${SOURCE_DIR}/cmake/build_parts.cmake)\n"
  "${body_${ROW}}\n")
file(WRITE ${project}/present.c "int present(void) { return 0; }\n")
file(WRITE ${project}/undeclared/CMakeLists.txt "message(STATUS \"folder undeclared ran\")\n")
file(WRITE ${project}/linux/CMakeLists.txt "lumeno_test_folder(LINUX)\nmessage(STATUS \"folder linux ran\")\n")
file(WRITE ${project}/windows/CMakeLists.txt "lumeno_test_folder(WINDOWS)\nmessage(STATUS \"folder windows ran\")\n")
file(WRITE ${project}/both/CMakeLists.txt "lumeno_test_folder(LINUX WINDOWS)\nmessage(STATUS \"folder both ran\")\n")

execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${WORK_DIR}/build -DCMAKE_C_COMPILER=${C_COMPILER}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 100)
message("${out}")
if(succeeds_${ROW} AND NOT rc EQUAL 0)
  message(FATAL_ERROR "${ROW}: the configure failed (${rc}) where it should succeed")
elseif(NOT succeeds_${ROW} AND rc EQUAL 0)
  message(FATAL_ERROR "${ROW}: the configure succeeded where it should fail")
endif()
# CMake wraps a long message over lines: the patterns read it as one line.
string(REGEX REPLACE "\n *" " " flat "${out}")
if(NOT flat MATCHES "${expect_${ROW}}")
  message(FATAL_ERROR "${ROW}: the configure's output does not match '${expect_${ROW}}'")
endif()
if(DEFINED reject_${ROW} AND flat MATCHES "${reject_${ROW}}")
  message(FATAL_ERROR "${ROW}: the configure's output matches '${reject_${ROW}}'")
endif()
