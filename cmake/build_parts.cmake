# How the parts of the build are declared, so that none drops out unseen: a
# library with a missing source, a part that needs a target the build does
# not define, and a test folder that does not say which systems it runs on
# all stop the configure with a message that names them. What one system
# leaves out is declared as such (lumeno_test_folder, the *_posix.cpp and
# *_win32.cpp siblings), never guessed from what happens to be there.
# Included by the top-level CMakeLists.txt, and by the configure checks of
# tests/configure in projects of their own.

# The system being built, in the words that lumeno_test_folder takes.
if(WIN32)
  set(LUMENO_SYSTEM WINDOWS)
else()
  set(LUMENO_SYSTEM LINUX)
endif()

# lumeno_add_library(<name> SOURCES <sources...> [LIBS ...]): a static
# library of the given sources, every one of which must exist.
function(lumeno_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT L_SOURCES)
    message(FATAL_ERROR "library ${name}: no sources given")
  endif()
  foreach(source ${L_SOURCES})
    if(NOT IS_ABSOLUTE ${source})
      set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "library ${name}: source ${source} does not exist")
    endif()
  endforeach()
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()

# lumeno_require_targets(<what> <targets...>): stops the configure unless
# every target is defined; <what> names the part that needs them.
function(lumeno_require_targets what)
  set(missing)
  foreach(target ${ARGN})
    if(NOT TARGET ${target})
      list(APPEND missing ${target})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing_text)
    message(FATAL_ERROR "${what} needs the targets ${missing_text}, which the build does not define")
  endif()
endfunction()

# lumeno_test_folder(<system>...): the first command of every test folder's
# CMakeLists.txt, naming the systems whose suites hold the folder: LINUX,
# WINDOWS (the MinGW build, its tests run under Wine) or both. In the build
# of another system the folder ends here. A macro, so that its return()
# ends the folder's own file.
macro(lumeno_test_folder)
  if("${ARGN}" STREQUAL "")
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: lumeno_test_folder names no system (LINUX, WINDOWS)")
  endif()
  foreach(lumeno_folder_system ${ARGN})
    if(NOT lumeno_folder_system MATCHES "^(LINUX|WINDOWS)$")
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: lumeno_test_folder takes LINUX and WINDOWS, "
        "not ${lumeno_folder_system}")
    endif()
  endforeach()
  set(lumeno_folder_systems ${ARGN})
  set_property(DIRECTORY PROPERTY LUMENO_TEST_SYSTEMS ${lumeno_folder_systems})
  if(NOT LUMENO_SYSTEM IN_LIST lumeno_folder_systems)
    return()
  endif()
endmacro()

# lumeno_add_test_folders(<folder>...): adds each test folder, which must
# declare its systems with lumeno_test_folder.
function(lumeno_add_test_folders)
  foreach(folder ${ARGN})
    add_subdirectory(${folder})
    get_directory_property(systems DIRECTORY ${folder} LUMENO_TEST_SYSTEMS)
    if(NOT systems)
      message(FATAL_ERROR "${folder}/CMakeLists.txt does not say which systems run it: "
        "begin it with lumeno_test_folder(LINUX WINDOWS), (LINUX) or (WINDOWS)")
    endif()
  endforeach()
endfunction()
