# Shared by the mingw-w64 toolchain files: the posix-thread compilers of
# ${KORVANE_TRIPLE}, and Wine to run what they build.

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
