# Cross-build for i686 Windows with mingw-w64's posix-thread compilers; the
# unit tests then run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KORVANE_TRIPLE i686-w64-mingw32)

find_program(CMAKE_C_COMPILER ${KORVANE_TRIPLE}-gcc-posix)
find_program(CMAKE_CXX_COMPILER ${KORVANE_TRIPLE}-g++-posix)
find_program(CMAKE_RC_COMPILER ${KORVANE_TRIPLE}-windres)
foreach(tool CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_RC_COMPILER)
  if(NOT ${tool})
    message(FATAL_ERROR "${KORVANE_TRIPLE} toolchain not found (${tool}): run tools/install-deps.sh")
  endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh)
